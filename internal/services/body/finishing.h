#pragma once
// The finishing every article body goes through, Markdown or HTML alike: each step reads the
// HTML and gives it back with its own additions, leaving everything else as it was written
// (platform/html's tokenizer and edits). The steps and their order are in pipeline.cpp; a new
// step is a function of this shape added to that list.
//
// Steps run on the pipeline's worker threads, one body at a time per worker.

#include <cstddef>
#include <string>
#include <vector>

#include "internal/interfaces/media_library.h"
#include "platform/async/context.h"
#include "platform/highlight/highlighter.h"

namespace blog::services::body {

// What a step may use besides the HTML.
struct Finishing {
  platform::highlight::Highlighter& highlighter;
  // The worker's context: a step that needs the database waits through it.
  const platform::async::Context& context;
  // The uploaded pictures' facts; null: pictures are left as written.
  const interfaces::MediaLibrary* media = nullptr;
  // The page shows a cover above the text (models::Source::UnderCover).
  bool under_cover = false;
  // Facts the caller knows already (models::Source::KnownPictures); null: none.
  const std::vector<models::PictureFacts>* known = nullptr;
};

using Step = std::string (*)(std::string html, const Finishing& finishing);

// Bounds on what one body makes the finishing do, far above any article: past them, the rest
// of the code blocks stay plain and the rest of the headings as written.
inline constexpr std::size_t kMaxHighlightedBlocks = 100;
inline constexpr std::size_t kMaxAnchoredHeadings = 1000;

// Fenced code with a language (<pre><code class="language-cpp">, or the class on <pre>) whose
// content is text alone: the text highlighted (spans of "hl-" classes), the first
// kMaxHighlightedBlocks of them. Code with markup of its own, an unknown language or a failed
// highlighter stays as it is.
std::string HighlightCode(std::string html, const Finishing& finishing);

// Every heading (h1 to h6; the first kMaxAnchoredHeadings) without an id gets one made from
// its text (helpers/slug; "section" when nothing is left), unique among the page's ids (a
// repeat gets "-2", "-3", ...); every heading with an id gets an anchor link to itself before
// its end tag, unless it has one.
std::string AnchorHeadings(std::string html, const Finishing& finishing);

// Every <img> of an uploaded picture shown at the size each screen needs: its copies in
// srcset and sizes, WebP through <picture>, its width and height, lazy loading below the first
// screen (internal/services/media/rewrite.h), its stored text as alt when it has none. The
// pictures' facts are read from the database, once for the whole body.
std::string ShowPictures(std::string html, const Finishing& finishing);

// The first "[[toc]]" that is a paragraph of its own (<p>[[toc]]</p>) or a line of its own
// in text outside code becomes the table of contents of the h2 and h3 headings that have ids
// (h3 nested under the h2 before them); with no such heading it is removed.
std::string TableOfContents(std::string html, const Finishing& finishing);

}  // namespace blog::services::body

#pragma once
// A few sentences of a text that show where a query matched it, and the words it matched, for
// search results.
//
// Pure functions; any thread (the Matcher is only read).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/textsearch/matcher.h"

namespace platform::textsearch {

// A text with some of its words marked: [begin, end) byte ranges into `text`, in order, never
// overlapping.
struct Marked {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> marks;
};

// `text` whole, every word the matcher stands for marked (a title).
Marked MarkWords(std::string_view text, const Matcher& matcher);

struct ExcerptBounds {
  std::size_t fragments = 2;    // at most this many places of the text, joined by " … "
  std::size_t min_chars = 120;  // a fragment shorter than this takes the next sentences too
  std::size_t max_chars = 240;  // ... while it stays this long; a longer sentence is cut
};

// The excerpt of `text` (lines of visible text, as platform/html's VisibleText makes them) that
// shows its matches best, a fragment at a time: the sentence that adds the most lexemes not
// shown yet (then the one with the most lexemes, then the earliest), with the sentences that
// follow it on its line while it is shorter than `min_chars` and stays within `max_chars`;
// fragments in the text's order, joined by " … ". A sentence ends after ".", "!", "?" or "…"
// when a blank and a capital, a digit, a quote or a dash follow, and at the end of a line. Cut
// only there, except inside a sentence longer than `max_chars`, which is cut at words around
// its first match with "…" where it was cut. With no match (or an empty matcher) the text's
// beginning. Lengths are counted in characters. Only the sentences up to the 24th one with a
// match are weighed, so that a long text of common words is not read to its end.
Marked Excerpt(std::string_view text, const Matcher& matcher, const ExcerptBounds& bounds = {});

}  // namespace platform::textsearch

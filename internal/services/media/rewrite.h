#pragma once
// The pictures of an article's HTML made fit for every screen: each <img> whose src is an
// uploaded picture (its address or one of its copies', address.h) becomes the markup of
// markup.h, and a <picture> this rewriting made before is made again from its <img>, so that
// rewriting rewritten HTML changes nothing, and a picture whose copies changed is brought up
// to date. Everything else is left exactly as written.
//
// Of the <img>'s own attributes, src, srcset, sizes, loading, decoding and fetchpriority are
// this rewriting's; the first alt is kept when present (else the picture's stored text is
// used), written where the rewriting writes its own, a repeat dropped; width
// and height are kept when they differ from the picture's own size (the author's choice of
// size: the missing one follows in proportion); any other attribute is kept as written,
// double-quoted (one whose name HTML does not allow, the trace of broken markup, is dropped).
// An <img> of a picture that is unknown or not processed yet is left alone.
//
// Pure function; any thread.

#include <functional>
#include <string>
#include <string_view>

#include "internal/models/media.h"

namespace blog::services::media {

struct RewriteOptions {
  // The facts of the picture with this hash, or null when there is none.
  std::function<const models::PictureFacts*(std::string_view hash)> facts;
  // The article has no cover: its first picture, when it comes early in the text, may be
  // on the first screen, and is loaded at once.
  bool first_may_show = false;
};

// The HTML text `html` with its pictures rewritten.
std::string RewritePictures(std::string_view html, const RewriteOptions& options);

// The hashes of the uploaded pictures the <img> elements of `html` show, each once.
std::vector<std::string> PicturesIn(std::string_view html);

// How far into the HTML text a first picture may start and still be on the first screen (a
// title and a couple of paragraphs).
inline constexpr std::size_t kFirstScreenBytes = 1500;

}  // namespace blog::services::media

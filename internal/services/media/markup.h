#pragma once
// The HTML that shows an uploaded picture at the size a screen needs: <picture> with a WebP
// <source> and an <img> of the picture's own format, each with `srcset` (every copy by its
// width) and `sizes` (how wide the place is on each screen), `width`/`height` (the picture's
// own, so that the page does not move when it arrives), and `loading="lazy"` with
// `decoding="async"` unless it is on the first screen. Used for pictures in article text and
// for covers, so that both come out alike.
//
// Pure functions; any thread.

#include <string>
#include <string_view>

#include "internal/models/media.h"

namespace blog::services::media {

// Where a picture stands in the theme, as `sizes` (web/css/style.css: the wrap is 1180 px
// with 24 px padding, 16 px on phones; the article column is 764 px beside a 320 px sidebar
// from 1025 px, the text inside it has up to 56 px padding a side; cards are three to a row,
// one on phones; sidebar pictures are 84 px).
inline constexpr std::string_view kTextSizes =
    "(max-width: 720px) calc(100vw - 32px), (max-width: 1024px) calc(90vw - 48px), "
    "(max-width: 1180px) calc(100vw - 528px), 652px";
inline constexpr std::string_view kCoverSizes =
    "(max-width: 720px) 100vw, (max-width: 1024px) calc(100vw - 48px), "
    "(max-width: 1180px) calc(100vw - 416px), 764px";
inline constexpr std::string_view kCardSizes =
    "(max-width: 720px) calc(100vw - 32px), (max-width: 1024px) calc((100vw - 84px) / 3), "
    "(max-width: 1180px) calc((100vw - 104px) / 3), 359px";
inline constexpr std::string_view kMiniSizes = "84px";

struct Showing {
  std::string_view sizes;
  // The alternative text, escaped here; or, when `written_alt` is not empty, that attribute
  // as the author wrote it (alt="..."), in the same place.
  std::string_view alt;
  std::string_view written_alt = {};
  bool eager = false;  // on the first screen: loaded at once
  bool first = false;  // the page's main picture: fetched before the others
  // More attributes of <img>, as HTML written as it is (" class=\"wide\""), or empty.
  std::string_view attributes = {};
  // The width and height to show it at, when not its own (the author's choice).
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The markup of the picture `facts` (which must have a size: Width > 0). A picture without
// copies (a GIF, an animation) is a plain <img> with its size.
std::string PictureHTML(const models::PictureFacts& facts, const Showing& showing);

}  // namespace blog::services::media

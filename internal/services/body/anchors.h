#pragma once
// The anchor links that the finishing (AnchorHeadings) puts into headings, for the copies of a
// body that are read away from its page: a feed reader (or a search's excerpt) shows the
// link's "#" as a stray sign after each heading, and the link leads nowhere a reader of the
// copy wants.
//
// Pure; any thread.

#include <string>
#include <string_view>

namespace blog::services::body {

// The class of the anchor link that AnchorHeadings puts into a heading.
inline constexpr std::string_view kAnchorClass = "heading-anchor";

// `html` with every anchor link of kAnchorClass inside a heading (h1 to h6) taken out, with
// its content; everything else, the headings' ids included, byte for byte as it was. A link
// that is not closed before its heading ends is left as it is.
std::string WithoutHeadingAnchors(std::string_view html);

}  // namespace blog::services::body

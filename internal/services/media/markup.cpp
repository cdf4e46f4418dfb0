/*
 * Builds the HTML that shows one picture, from its stored facts and the way it is to be shown. The
 * candidates of the picture's own type go into an img element; WebP copies of a picture of another
 * type go into a source element around it, which browsers able to show WebP prefer. Candidates are
 * sorted by width, and the choice of src relies on that order.
 */
#include "internal/services/media/markup.h"

#include <algorithm>
#include <vector>

#include "internal/services/media/address.h"
#include "internal/services/media/processing.h"
#include "platform/html/escape.h"

namespace blog::services::media {

namespace {

struct Candidate {
  std::string url;
  std::int64_t width = 0;
};

// The copies of `type`, narrowest first, with the picture itself when it is of that type and
// no wider than the widest copies are made at (a wider original is left to links).
std::vector<Candidate> CandidatesOf(const models::PictureFacts& facts, std::string_view type) {
  std::vector<Candidate> out;
  for (const auto& copy : facts.Copies) {
    if (copy.Type == type) out.push_back({CopyURL(facts.Hash, copy.Width, type), copy.Width});
  }
  const auto& widths = BlogPlan().widths;
  // Takes the last width as the largest, so the plan has to list them in ascending order.
  const std::int64_t widest = widths.empty() ? 0 : widths.back();
  // If copies go up to 1600, an original 4000 wide is left out. Without any copies it is kept at
  // whatever width, so that src has something to name.
  if (type == facts.Type && (facts.Width <= widest || facts.Copies.empty())) {
    out.push_back({PictureURL(facts.Hash, facts.Type), facts.Width});
  }
  std::sort(out.begin(), out.end(),
            [](const Candidate& a, const Candidate& b) { return a.width < b.width; });
  return out;
}

std::string Srcset(const std::vector<Candidate>& candidates) {
  std::string out;
  for (const Candidate& c : candidates) {
    if (!out.empty()) out += ", ";
    out += c.url + " " + std::to_string(c.width) + "w";
  }
  return out;
}

// Only the value is escaped; the name is written as given.
void Attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  platform::html::AppendEscaped(out, value);
  out += '"';
}

}  // namespace

std::string PictureHTML(const models::PictureFacts& facts, const Showing& showing) {
  const std::vector<Candidate> own = CandidatesOf(facts, facts.Type);
  const std::vector<Candidate> webp =
      facts.Type == "image/webp" ? std::vector<Candidate>{} : CandidatesOf(facts, "image/webp");
  const bool plain = facts.Copies.empty();
  // Width and height come from the same source: a height in `showing` without a width is ignored.
  const std::int64_t width = showing.width > 0 ? showing.width : facts.Width;
  const std::int64_t height = showing.width > 0 ? showing.height : facts.Height;
  // An author's own width is what the picture takes on every screen.
  const std::string sizes =
      showing.width > 0 ? std::to_string(showing.width) + "px" : std::string(showing.sizes);

  std::string img = "<img";
  // The widest candidate, for browsers that ignore srcset.
  Attribute(img, "src", own.back().url);
  if (!plain) {
    Attribute(img, "srcset", Srcset(own));
    Attribute(img, "sizes", sizes);
  }
  Attribute(img, "width", std::to_string(width));
  Attribute(img, "height", std::to_string(height));
  if (showing.written_alt.empty()) {
    Attribute(img, "alt", showing.alt);
  } else {
    // Goes in unescaped, so it must already be a complete, escaped attribute.
    img += ' ';
    img += showing.written_alt;
  }
  if (showing.eager) {
    if (showing.first) Attribute(img, "fetchpriority", "high");
  } else {
    Attribute(img, "loading", "lazy");
    Attribute(img, "decoding", "async");
  }
  // Appended without a separator, so the text must bring its own leading space.
  img += showing.attributes;
  img += '>';
  if (webp.empty()) return img;
  std::string out = "<picture><source type=\"image/webp\"";
  Attribute(out, "srcset", Srcset(webp));
  Attribute(out, "sizes", sizes);
  out += '>';
  out += img;
  out += "</picture>";
  return out;
}

}  // namespace blog::services::media

#include "internal/services/media/rewrite.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "internal/services/media/address.h"
#include "internal/services/media/markup.h"
#include "platform/html/tags.h"

namespace blog::services::media {

namespace {

using platform::html::Tag;
using platform::html::TagScanner;

// The attributes the markup writes itself.
constexpr std::array<std::string_view, 8> kManaged = {
    "src", "srcset", "sizes", "loading", "decoding", "fetchpriority", "width", "height"};

bool Managed(const platform::html::Attribute& attribute) {
  for (std::string_view name : kManaged) {
    if (attribute.Is(name)) return true;
  }
  return false;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// The hash of the uploaded picture an <img> shows, or nothing.
std::optional<std::string> HashOf(const Tag& img) {
  const auto* src = img.Find("src");
  if (src == nullptr) return std::nullopt;
  auto address = ParseMediaAddress(Trimmed(src->value));
  if (!address || (address->kind != MediaAddress::Kind::kPicture &&
                   address->kind != MediaAddress::Kind::kCopy)) {
    return std::nullopt;
  }
  return address->hash;
}

// A positive whole number of pixels written in the attribute `name`, or 0.
std::int64_t Pixels(const Tag& img, std::string_view name) {
  const auto* attribute = img.Find(name);
  if (attribute == nullptr) return 0;
  const std::string_view text = Trimmed(attribute->value);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value > 0 ? value : 0;
}

std::int64_t InProportion(std::int64_t value, std::int64_t to, std::int64_t from) {
  return std::max<std::int64_t>(1, std::llround(static_cast<double>(value) * to / from));
}

// The author's size for `img` when it is not the picture's own: {width, height}, or {0, 0}.
std::pair<std::int64_t, std::int64_t> AuthorSize(const Tag& img,
                                                 const models::PictureFacts& facts) {
  const std::int64_t width = Pixels(img, "width"), height = Pixels(img, "height");
  if ((width == 0 || width == facts.Width) && (height == 0 || height == facts.Height)) {
    return {0, 0};
  }
  if (width > 0 && height > 0) return {width, height};
  if (width > 0) return {width, InProportion(width, facts.Height, facts.Width)};
  return {InProportion(height, facts.Width, facts.Height), height};
}

class Rewriter {
 public:
  Rewriter(std::string_view html, const RewriteOptions& options)
      : html_(html), options_(options), tags_(html) {}

  std::string Run() {
    while (auto tag = tags_.Next()) {
      if (tag->end) continue;
      if (tag->Is("picture")) {
        Picture(*tag);
      } else if (tag->Is("img")) {
        if (auto markup = Markup(*tag)) Replace(tag->begin, tag->end_at, *markup);
      }
    }
    out_.append(html_.substr(copied_));
    return std::move(out_);
  }

 private:
  // A <picture>: made again from its <img> when that shows an uploaded picture, else left
  // as it is, with what it holds.
  void Picture(const Tag& open) {
    const TagScanner from_here = tags_;
    std::optional<Tag> img;
    while (auto inner = tags_.Next()) {
      if (inner->end && inner->Is("picture")) {
        if (!img) return;
        if (auto markup = Markup(*img)) Replace(open.begin, inner->end_at, *markup);
        return;
      }
      if (!inner->end && inner->Is("img") && !img) img = std::move(inner);
    }
    tags_ = from_here;  // never closed: what follows is read as if it were outside
  }

  std::optional<std::string> Markup(const Tag& img) {
    const auto hash = HashOf(img);
    if (!hash) return std::nullopt;
    const models::PictureFacts* facts = options_.facts(*hash);
    if (facts == nullptr || facts->Width <= 0 || facts->Height <= 0) return std::nullopt;
    std::string attributes;
    for (const auto& attribute : img.attributes) {
      if (!Managed(attribute)) attributes += " " + std::string(attribute.text);
    }
    const bool eager = first_ && options_.first_may_show && img.begin < kFirstScreenBytes;
    first_ = false;
    const auto [width, height] = AuthorSize(img, *facts);
    return PictureHTML(
        *facts,
        {.sizes = kTextSizes,
         .alt = img.Find("alt") ? std::nullopt : std::optional<std::string_view>(facts->Alt),
         .eager = eager,
         .attributes = attributes,
         .width = width,
         .height = height});
  }

  void Replace(std::size_t begin, std::size_t end, const std::string& markup) {
    out_.append(html_.substr(copied_, begin - copied_));
    out_ += markup;
    copied_ = end;
  }

  std::string_view html_;
  const RewriteOptions& options_;
  TagScanner tags_;
  std::string out_;
  std::size_t copied_ = 0;
  bool first_ = true;
};

}  // namespace

std::string RewritePictures(std::string_view html, const RewriteOptions& options) {
  return Rewriter(html, options).Run();
}

std::vector<std::string> PicturesIn(std::string_view html) {
  std::vector<std::string> out;
  TagScanner tags(html);
  while (auto tag = tags.Next()) {
    if (tag->end || !tag->Is("img")) continue;
    auto hash = HashOf(*tag);
    if (hash && std::find(out.begin(), out.end(), *hash) == out.end()) out.push_back(*hash);
  }
  return out;
}

}  // namespace blog::services::media

#include "internal/services/media/rewrite.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "internal/services/media/address.h"
#include "internal/services/media/markup.h"
#include "platform/html/edits.h"
#include "platform/html/tokenizer.h"

namespace blog::services::media {

namespace {

using platform::html::Token;
using platform::html::Tokenizer;
using platform::html::TokenKind;

// The attributes the markup writes itself.
constexpr std::array<std::string_view, 8> kManaged = {
    "src", "srcset", "sizes", "loading", "decoding", "fetchpriority", "width", "height"};

std::string Lower(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return lower;
}

bool Managed(const platform::html::Attribute& attribute) {
  return std::find(kManaged.begin(), kManaged.end(), Lower(attribute.name)) != kManaged.end();
}

// Whether the attribute's name is one HTML allows (no quote, "<", ">", "/", "=", blank or
// control character): only such a name reads back as the same attribute once written again.
// The others are what a browser makes of broken markup, and are dropped.
bool WellNamed(const platform::html::Attribute& attribute) {
  if (attribute.name.empty()) return false;
  for (char c : attribute.name) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '<' ||
        c == '>' || c == '/' || c == '=') {
      return false;
    }
  }
  return true;
}

// The attribute as HTML again, double-quoted (its value as written, references kept).
std::string Written(const platform::html::Attribute& attribute) {
  std::string out(attribute.name);
  if (!attribute.has_value) return out;
  out += "=\"";
  for (char c : attribute.value) {
    if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  return out + "\"";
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
std::optional<std::string> HashOf(const Token& img) {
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
std::int64_t Pixels(const Token& img, std::string_view name) {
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
std::pair<std::int64_t, std::int64_t> AuthorSize(const Token& img,
                                                 const models::PictureFacts& facts) {
  const std::int64_t width = Pixels(img, "width"), height = Pixels(img, "height");
  if ((width == 0 || width == facts.Width) && (height == 0 || height == facts.Height)) {
    return {0, 0};
  }
  if (width > 0 && height > 0) return {width, height};
  if (width > 0) return {width, InProportion(width, facts.Height, facts.Width)};
  return {InProportion(height, facts.Width, facts.Height), height};
}

bool IsStart(const Token& token, std::string_view name) {
  return token.kind == TokenKind::kStartTag && token.name == name;
}

bool IsEnd(const Token& token, std::string_view name) {
  return token.kind == TokenKind::kEndTag && token.name == name;
}

class Rewriter {
 public:
  Rewriter(std::string_view html, const RewriteOptions& options)
      : html_(html), options_(options), tokens_(html) {}

  std::string Run() {
    for (Token token; tokens_.Next(token);) {
      if (IsStart(token, "picture")) {
        Picture(token);
      } else if (IsStart(token, "img")) {
        if (auto markup = Markup(token, token.begin)) {
          edits_.Replace(token.begin, token.end, *markup);
        }
      }
    }
    return edits_.Apply(html_);
  }

 private:
  // A <picture>: made again from its <img> when that shows an uploaded picture, else left
  // as it is, with what it holds.
  void Picture(const Token& open) {
    const Tokenizer from_here = tokens_;
    std::optional<Token> img;
    for (Token inner; tokens_.Next(inner);) {
      if (IsEnd(inner, "picture")) {
        if (!img) return;
        if (auto markup = Markup(*img, open.begin)) edits_.Replace(open.begin, inner.end, *markup);
        return;
      }
      if (IsStart(inner, "picture")) break;  // this one is never closed: the next may be
      if (IsStart(inner, "img") && !img) img = inner;
    }
    tokens_ = from_here;  // never closed: what follows is read as if it were outside
  }

  // The markup for `img`, whose picture starts at `at` in the text (its own start, or that of
  // the <picture> around it).
  std::optional<std::string> Markup(const Token& img, std::size_t at) {
    const auto hash = HashOf(img);
    if (!hash) return std::nullopt;
    const models::PictureFacts* facts = options_.facts(*hash);
    if (facts == nullptr || facts->Width <= 0 || facts->Height <= 0) return std::nullopt;
    std::string attributes, written_alt;
    for (const auto& attribute : img.attributes) {
      if (Managed(attribute) || !WellNamed(attribute)) continue;
      if (Lower(attribute.name) == "alt") {
        if (written_alt.empty()) written_alt = Written(attribute);
        continue;
      }
      attributes += " " + Written(attribute);
    }
    const bool eager = first_ && options_.first_may_show && at < kFirstScreenBytes;
    first_ = false;
    const auto [width, height] = AuthorSize(img, *facts);
    return PictureHTML(*facts, {.sizes = kTextSizes,
                                .alt = facts->Alt,
                                .written_alt = written_alt,
                                .eager = eager,
                                .attributes = attributes,
                                .width = width,
                                .height = height});
  }

  std::string_view html_;
  const RewriteOptions& options_;
  Tokenizer tokens_;
  platform::html::Edits edits_;
  bool first_ = true;
};

}  // namespace

std::string RewritePictures(std::string_view html, const RewriteOptions& options) {
  return Rewriter(html, options).Run();
}

std::vector<std::string> PicturesIn(std::string_view html) {
  std::vector<std::string> out;
  Tokenizer tokens(html);
  for (Token token; tokens.Next(token);) {
    if (!IsStart(token, "img")) continue;
    auto hash = HashOf(token);
    if (hash && std::find(out.begin(), out.end(), *hash) == out.end()) out.push_back(*hash);
  }
  return out;
}

}  // namespace blog::services::media

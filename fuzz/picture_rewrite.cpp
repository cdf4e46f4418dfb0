// The rewriting of an article's pictures over any HTML: it never reads past its input, leaves
// HTML without uploads as it is, and rewriting what it wrote changes nothing more (its own
// <picture> elements are made again, never wrapped) - for HTML whose every tag is whole: a
// tag that the input ends inside of is read as text (platform/html/tokenizer.h), so there the
// quotes the rewriting writes can make a later reader see a tag where it saw text. The
// uploads it knows are two fixed pictures, named in the seeds.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "internal/services/media/rewrite.h"
#include "platform/html/tokenizer.h"

namespace {

const blog::models::PictureFacts* Known(std::string_view hash) {
  static const blog::models::PictureFacts photo{
      .Hash = std::string(64, 'a'),
      .Type = "image/jpeg",
      .Width = 3000,
      .Height = 2000,
      .Alt = "Фото \"с кавычками\" & <знаками>",
      .Copies = {{"image/jpeg", 480, 320}, {"image/webp", 480, 320}, {"image/webp", 1600, 1067}}};
  static const blog::models::PictureFacts gif{
      .Hash = std::string(64, 'b'), .Type = "image/gif", .Width = 40, .Height = 20};
  if (hash == photo.Hash) return &photo;
  if (hash == gif.Hash) return &gif;
  return nullptr;
}

// Whether the tokenizer gave up on a tag anywhere: a text token that begins like one.
bool HasBrokenTag(std::string_view html) {
  platform::html::Tokenizer tokens(html);
  for (platform::html::Token t; tokens.Next(t);) {
    if (t.kind != platform::html::TokenKind::kText || t.end - t.begin < 2) continue;
    const char next = html[t.begin + 1];
    if (html[t.begin] == '<' &&
        ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '/')) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html = fuzz::Text(data, size);
  const blog::services::media::RewriteOptions options{.facts = Known, .first_may_show = true};
  const std::string once = blog::services::media::RewritePictures(html, options);
  if (blog::services::media::PicturesIn(html).empty()) FUZZ_CHECK(once == html);
  if (!HasBrokenTag(html)) {
    FUZZ_CHECK(blog::services::media::RewritePictures(once, options) == once);
  }
  return 0;
}

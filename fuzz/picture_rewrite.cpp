// The rewriting of an article's pictures over any HTML: it never reads past its input, and
// rewriting what it wrote changes nothing more (its own <picture> elements are made again,
// never wrapped). The uploads it knows are two fixed pictures, named in the seeds.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "internal/services/media/rewrite.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html = fuzz::Text(data, size);
  const blog::services::media::RewriteOptions options{.facts = Known, .first_may_show = true};
  const std::string once = blog::services::media::RewritePictures(html, options);
  if (blog::services::media::PicturesIn(html).empty()) FUZZ_CHECK(once == html);
  FUZZ_CHECK(blog::services::media::RewritePictures(once, options) == once);
  return 0;
}

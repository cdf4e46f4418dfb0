/*
 * Recognises image types from the first bytes of the data, and looks the same types up by
 * extension or media type. Image tries the fixed signatures first and the box scan of IsAVIF last.
 * The two lookups compare exactly, so "PNG" matches no extension. LooksLikeMarkup is independent
 * of them and tests only the first character after an optional byte order mark and blanks.
 */
#include "platform/sniff/sniff.h"

#include <array>
#include <cstdint>

namespace platform::sniff {

namespace {

constexpr ImageType kPNG{"image/png", "png"};
constexpr ImageType kJPEG{"image/jpeg", "jpg"};
constexpr ImageType kGIF{"image/gif", "gif"};
constexpr ImageType kWebP{"image/webp", "webp"};
constexpr ImageType kAVIF{"image/avif", "avif"};
constexpr std::array kAll{kPNG, kJPEG, kGIF, kWebP, kAVIF};

std::uint32_t BigEndian32(std::string_view bytes) {
  std::uint32_t value = 0;
  // The cast stops bytes from 0x80 up from being sign-extended over the higher bits. The caller
  // must supply at least four bytes.
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// An ISO base media file starts with its "ftyp" box: size, "ftyp", the major brand, a minor
// version, then compatible brands up to the box's end.
bool IsAVIF(std::string_view head) {
  if (head.size() < 16 || head.substr(4, 4) != "ftyp") return false;
  const std::uint32_t box = BigEndian32(head);
  // The fields before the compatible brands fill 16 bytes and each brand takes four, so other
  // sizes are refused.
  if (box < 16 || box % 4 != 0) return false;
  const std::string_view brands = head.substr(0, box);  // cut to the box, or to what was read
  auto avif = [](std::string_view brand) { return brand == "avif" || brand == "avis"; };
  if (avif(brands.substr(8, 4))) return true;
  // Offset 12 holds the minor version, so the scan starts at 16: a fully read box of 24 bytes has
  // brands at 16 and 20. A brand cut short by the end of the data is not compared.
  for (std::size_t at = 16; at + 4 <= brands.size(); at += 4) {
    if (avif(brands.substr(at, 4))) return true;
  }
  return false;
}

}  // namespace

std::optional<ImageType> Image(std::string_view head) {
  using namespace std::string_view_literals;
  if (head.starts_with("\x89PNG\r\n\x1a\n"sv)) return kPNG;
  if (head.starts_with("\xff\xd8\xff"sv)) return kJPEG;
  if (head.starts_with("GIF87a"sv) || head.starts_with("GIF89a"sv)) return kGIF;
  // RIFF is a container for other formats too, so the type at offset 8 decides.
  if (head.size() >= 12 && head.starts_with("RIFF"sv) && head.substr(8, 4) == "WEBP"sv)
    return kWebP;
  if (IsAVIF(head)) return kAVIF;
  return std::nullopt;
}

bool LooksLikeMarkup(std::string_view head) {
  if (head.starts_with("\xef\xbb\xbf")) head.remove_prefix(3);
  while (!head.empty() && (head.front() == ' ' || head.front() == '\t' || head.front() == '\r' ||
                           head.front() == '\n')) {
    head.remove_prefix(1);
  }
  return head.starts_with('<');
}

std::optional<ImageType> ImageByExtension(std::string_view extension) {
  for (const ImageType& type : kAll) {
    if (type.extension == extension) return type;
  }
  return std::nullopt;
}

std::optional<ImageType> ImageByMediaType(std::string_view media_type) {
  for (const ImageType& type : kAll) {
    if (type.media_type == media_type) return type;
  }
  return std::nullopt;
}

}  // namespace platform::sniff

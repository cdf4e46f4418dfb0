// A WordPress post's content made HTML (classic-editor paragraphs, block comments,
// [caption], other shortcodes counted): any text converts, and what is counted is named.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "internal/services/moving/wp_content.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  const auto converted = blog::services::moving::ConvertWordPressContent(text);
  for (const auto& [name, count] : converted.Shortcodes) {
    FUZZ_CHECK(!name.empty() && count > 0);
  }
  (void)blog::services::moving::AutoParagraphs(text);
  return 0;
}

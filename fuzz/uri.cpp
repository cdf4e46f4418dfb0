// The "uri" validation rule: absolute URIs and absolute paths, with their authority.

#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "platform/validate/uri.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  const bool accepted = platform::validate::IsURI(text);
  // The fragment is not looked at: whatever follows the first '#' cannot change the answer.
  if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
    FUZZ_CHECK(platform::validate::IsURI(text.substr(0, hash)) == accepted);
  }
  // Nothing with a control character before the fragment passes.
  if (accepted) {
    for (char c : text.substr(0, text.find('#'))) {
      FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    }
  }
  return 0;
}

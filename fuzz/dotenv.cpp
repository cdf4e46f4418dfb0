// The settings file: the `.env` syntax (quotes, escapes, comments, `$NAME` references) and the
// blog's configuration on top of it (keys in any letter case, integers in every base).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "fuzz/check.h"
#include "internal/services/env/env.h"
#include "platform/dotenv/dotenv.h"

namespace {

// A fixed environment, so that a run never depends on the machine's.
std::optional<std::string> Lookup(const std::string& name) {
  static const std::map<std::string, std::string> vars = {
      {"HOME", "/home/blog"}, {"APP_PORT", "9090"}, {"STATIC_VERSION", "0x10"}, {"EMPTY", ""}};
  auto it = vars.find(name);
  if (it == vars.end()) return std::nullopt;
  return it->second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  if (auto entries = platform::dotenv::Parse(text, Lookup)) {
    // Each key appears once, with its last value.
    std::set<std::string> keys;
    for (const auto& entry : *entries) FUZZ_CHECK(keys.insert(entry.key).second);
  }
  (void)blog::services::env::Load(text, Lookup);
  if (size <= 80) (void)blog::services::env::ParseInt(text);
  return 0;
}

// Front matter of a Markdown file (YAML between ---, TOML between +++): any file parses or
// fails with an error; a file parsed keeps its body as the file's tail.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "platform/frontmatter/frontmatter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view file = fuzz::Text(data, size);
  auto parsed = platform::frontmatter::Parse(file);
  if (!parsed) {
    FUZZ_CHECK(parsed.error().Text().starts_with("front matter"));
    return 0;
  }
  if (file.starts_with("\xEF\xBB\xBF")) file.remove_prefix(3);  // a byte-order mark is no text
  FUZZ_CHECK(file.ends_with(parsed->body));
  if (parsed->kind == platform::frontmatter::Kind::kNone) FUZZ_CHECK(parsed->body == file);
  for (const auto& [name, value] : parsed->fields) (void)value.Texts();
  return 0;
}

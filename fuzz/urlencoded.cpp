// The form-encoded decoder: query strings and application/x-www-form-urlencoded bodies split
// into named values, percent-decoded, and bound to a record by the form rules.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "fuzz/form_record.h"
#include "platform/http/body_parser.h"
#include "platform/http/form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace http = platform::http::detail;
  const std::string_view text = fuzz::Text(data, size);

  // Decoding never makes a text longer; a decoded '%XX' stands for three bytes.
  for (const bool plus : {false, true}) {
    if (auto decoded = http::PercentDecode(text, plus)) FUZZ_CHECK(decoded->size() <= size);
  }

  // A small field limit, so that inputs reach it.
  constexpr std::size_t kMaxFields = 32;
  http::NamedValues values;
  const auto decoded = http::ParseURLEncoded(text, values, kMaxFields);
  std::size_t pieces = 0, bytes = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t amp = rest.find('&');
    if (amp != 0) ++pieces;
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
  }
  for (const auto& [name, value] : values) bytes += name.size() + value.size();
  // Every field up to the limit, and an error with code 413 past it.
  FUZZ_CHECK(values.size() == std::min(pieces, kMaxFields));
  FUZZ_CHECK(decoded.has_value() == (pieces <= kMaxFields));
  if (!decoded) FUZZ_CHECK(decoded.error().Code() == 413);
  FUZZ_CHECK(bytes <= size);

  fuzz::FormRecord record;
  const auto fields = platform::record::Bind(record);
  (void)http::FillFromForm(fields, values);
  return 0;
}

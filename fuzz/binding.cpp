// The JSON and XML body binding: the first byte chooses the decoder (even: JSON, odd: XML),
// the rest is the body, bound to a record with a field of every kind.

#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "fuzz/form_record.h"
#include "platform/http/body_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace http = platform::http::detail;
  if (size == 0) return 0;
  const std::string_view body = fuzz::Text(data + 1, size - 1);
  fuzz::FormRecord record;
  const auto fields = platform::record::Bind(record);
  if (data[0] % 2 == 0) {
    (void)http::FillFromJSON(fields, body);
  } else {
    (void)http::FillFromXML(fields, body, 16);
  }
  // A field without a form name is never filled, whatever the body says.
  FUZZ_CHECK(record.Unposted.empty());
  return 0;
}

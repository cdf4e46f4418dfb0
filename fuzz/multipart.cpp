// The multipart/form-data decoder. The input's first line is the Content-Type header value
// (media type and boundary parameter), the rest the body; the fields found are bound to a
// record by the form rules.

#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "fuzz/form_record.h"
#include "platform/http/body_parser.h"
#include "platform/http/form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace http = platform::http::detail;
  const auto [content_type, body] = fuzz::SplitLine(fuzz::Text(data, size));

  (void)http::MediaType(content_type);
  const std::string boundary = http::MediaParam(content_type, "boundary");
  constexpr std::size_t kMaxFields = 16;  // small, so that inputs reach it
  http::NamedValues values;
  const auto decoded = http::ParseMultipart(body, boundary, values, kMaxFields);
  FUZZ_CHECK(values.size() <= kMaxFields);
  if (!decoded) return 0;
  // Every field is a piece of the body: nothing is made up or read past its end.
  for (const auto& [name, value] : values) FUZZ_CHECK(value.size() <= body.size());

  fuzz::FormRecord record;
  const auto fields = platform::record::Bind(record);
  (void)http::FillFromForm(fields, values);
  return 0;
}

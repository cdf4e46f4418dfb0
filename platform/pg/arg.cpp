#include "platform/pg/arg.h"

namespace platform::pg {

Arg::Arg(std::int64_t value) : text_(std::to_string(value)) {}

Arg::Arg(bool value) : text_(value ? "true" : "false") {}

Arg::Arg(const std::optional<std::string>& value) {
  if (value) {
    text_ = *value;
  } else {
    null_ = true;
  }
}

// PostgreSQL reads RFC 3339 ("2024-03-01T00:30:00+03:00") as an ISO 8601 timestamp with
// offset, so the instant is exact whatever the session time zone is. RFC 3339 offsets have
// whole minutes; an offset with seconds (old local mean times read back from the server) is
// written at UTC instead so that the instant does not move.
Arg::Arg(const platform::time::Time& value)
    : text_(value.offset_seconds() % 60 == 0 ? value.Format() : value.At(0).Format()) {}

std::string TextArray(std::span<const std::string> texts) {
  std::string out = "{";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    for (char c : texts[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

}  // namespace platform::pg

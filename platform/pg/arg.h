#pragma once
// A statement parameter, bound to a numbered marker ($1, $2, ...) and never pasted into the
// statement text. Every value travels in PostgreSQL's text form and the server infers its type
// from where the marker stands:
//   integer  -> decimal digits          flag        -> "true" / "false"
//   text     -> the bytes as given      point in time -> RFC 3339 with its offset
//   nullable text -> NULL when absent, else its text (the empty text stays empty, not NULL)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/time/time.h"

namespace platform::pg {

class Arg {
 public:
  Arg(std::int64_t value);  // NOLINT: implicit on purpose, so calls read {id, url, true}
  Arg(int value) : Arg(static_cast<std::int64_t>(value)) {}
  Arg(bool value);
  Arg(std::string_view value) : text_(value) {}
  Arg(const char* value) : text_(value) {}
  Arg(const std::string& value) : text_(value) {}
  Arg(std::string&& value) : text_(std::move(value)) {}
  Arg(const std::optional<std::string>& value);
  Arg(std::nullopt_t) : null_(true) {}
  Arg(const platform::time::Time& value);

  bool IsNull() const { return null_; }
  // The text form; meaningless when IsNull().
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  bool null_ = false;
};

}  // namespace platform::pg

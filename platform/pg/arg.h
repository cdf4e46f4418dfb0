#pragma once
// A statement parameter, bound to a numbered marker ($1, $2, ...) and never pasted into the
// statement text. Values travel in PostgreSQL's text form and the server infers their type
// from where the marker stands:
//   integer  -> decimal digits          flag        -> "true" / "false"
//   text     -> the bytes as given      point in time -> RFC 3339 with its offset
//   nullable text -> NULL when absent, else its text (the empty text stays empty, not NULL)
// except Arg::Bytes, which travel as they are in the binary form (for a bytea marker: any
// bytes, NUL included, with no hex or escaping on either side).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/time/time.h"

namespace platform::pg {

// The form a statement's result columns come in. kText: each value as PostgreSQL prints it
// (what Rows::Scan reads). kBinary: each value in its binary form, which for bytea and text
// columns is the bytes themselves, with nothing to decode (a picture comes as it is stored,
// not as twice as many hex digits); other types come in their internal binary layout, so a
// binary statement reads bytea and text columns only (cast the others to text).
enum class Format { kText, kBinary };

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

  // `bytes` in the binary form.
  static Arg Bytes(std::string bytes) {
    Arg arg(std::move(bytes));
    arg.binary_ = true;
    return arg;
  }

  bool IsNull() const { return null_; }
  bool IsBinary() const { return binary_; }
  // The text form (the bytes themselves when IsBinary()); meaningless when IsNull().
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  bool null_ = false;
  bool binary_ = false;
};

// A text[] parameter: the array literal of `texts` ({"a","b \"c\""}), bound as one text and
// cast in the statement ($1::text[]). Every element is quoted and its quotes and backslashes
// escaped, so any text stands for itself. Pure; any thread.
std::string TextArray(std::span<const std::string> texts);

}  // namespace platform::pg

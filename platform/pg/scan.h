#pragma once
// Conversions from the text form of a result column into the kinds of values records hold.
// Used by Rows::Scan; public so that they can be tested without a server.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/error/error.h"
#include "platform/time/time.h"

namespace platform::pg {

// Where one column goes:
//   std::int64_t*                 integer columns (int2/int4/int8, COUNT(...))
//   std::string*                  any column as its text
//   std::optional<std::string>*   nullable column: NULL gives std::nullopt
//   std::string_view*             any column's text where the result holds it, not copied:
//                                 valid while the Rows it was scanned from lives
//   std::optional<std::string_view>*  the same for a nullable column: NULL gives std::nullopt
//   bool*                         boolean ("t"/"f")
//   platform::time::Time*         timestamptz / timestamp (see ParseTimestamp)
// A NULL into anything but std::optional<std::string> is a conversion error.
using Dest =
    std::variant<std::int64_t*, std::string*, std::optional<std::string>*, bool*,
                 platform::time::Time*, std::string_view*, std::optional<std::string_view>*>;

// Stores a column value (nullptr for NULL) into `dest`. The error text is the bare reason
// ("converting NULL to string is unsupported"); the views point at `value` itself; Rows adds the
// column index and name.
platform::error::Status ConvertColumn(const char* value, std::size_t length, Dest dest);

// Parses PostgreSQL's ISO output of a timestamp: "2024-03-01 00:30:00.5+03",
// "...+05:30", "...+02:30:17", an optional " BC", and no offset at all (timestamp without
// time zone, read as UTC). The result keeps the written offset, which for timestamptz is the
// offset of the session's TimeZone at that instant. "infinity" is an error.
platform::error::Result<platform::time::Time> ParseTimestamp(std::string_view text);

}  // namespace platform::pg

#pragma once
// The route table: patterns, method sets and the layers that Ctx::Next walks through.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/handler.h"

namespace platform::http::detail {

// The nine known methods as bits of a mask.
enum MethodBit : std::uint16_t {
  kMethodGet = 1 << 0,
  kMethodHead = 1 << 1,
  kMethodPost = 1 << 2,
  kMethodPut = 1 << 3,
  kMethodDelete = 1 << 4,
  kMethodConnect = 1 << 5,
  kMethodOptions = 1 << 6,
  kMethodTrace = 1 << 7,
  kMethodPatch = 1 << 8,
};
inline constexpr std::uint16_t kAllMethods = 0x1ff;

// The bit of a method as sent (exact letter case), or 0 for any other method.
std::uint16_t MethodBitOf(std::string_view method);
// "GET, HEAD, ..." for the bits of `mask`, in the order above.
std::string AllowText(std::uint16_t mask);

using Params = std::vector<std::pair<std::string_view, std::string_view>>;

// A compiled route pattern: literal segments, ":name" and ":name<int>".
class Pattern {
 public:
  explicit Pattern(std::string_view text);
  // True when `path` (as sent, undecoded) matches; the parameters are appended to `params`,
  // their values pointing into `path`. Letter case and trailing slashes are ignored.
  bool Match(std::string_view path, Params& params) const;

 private:
  enum class Kind { kLiteral, kParam, kIntParam };
  struct Segment {
    Kind kind;
    std::string text;  // lower-cased literal, or the parameter's name
  };
  static bool SegmentMatches(const Segment& want, std::string_view seg);
  std::vector<Segment> segments_;
};

// True when `text` reads as a signed 64-bit decimal integer ("+5", "-5", "005").
bool IsInt64(std::string_view text);

// True when `path` begins with `prefix`, ignoring letter case (plain text comparison).
bool HasPrefixFold(std::string_view path, std::string_view prefix);

// The part of a path that routes compare: one leading "/" and every trailing "/" removed
// ("/admin/tag/" -> "admin/tag", "//x" -> "/x"). Patterns and prefixes are both read through
// it, so that a path a route matches always passes the middleware of the route's group.
std::string_view RoutePath(std::string_view path);

// A middleware prefix (Use, Group) as the router compares it with paths.
class Prefix {
 public:
  explicit Prefix(std::string_view text);
  // True when the route path of `path` begins with this prefix's, letter case ignored. A
  // prefix written with a trailing "/" covers whole segments only ("/api/" covers "/api" and
  // "/api/x", not "/apis"); without it, it is plain text ("/admin" covers "/administrator").
  bool Covers(std::string_view path) const;

 private:
  std::string folded_;  // lower-cased route path of the prefix
  bool whole_segments_ = false;
};

// One registration: middleware for a prefix (Use, Group) or a route.
struct Layer {
  bool is_use = false;
  std::uint16_t methods = 0;     // routes only
  std::optional<Prefix> prefix;  // middleware only
  std::optional<Pattern> pattern;
  std::vector<Handler> handlers;
  // The name requests answered here are reported under (Served::route): a route's pattern as
  // registered, or a middleware's prefix followed by "*".
  std::string label;
};

}  // namespace platform::http::detail

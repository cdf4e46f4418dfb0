/*
 * Compares request paths with route patterns and middleware prefixes, and turns method names into
 * mask bits and back. Pattern and Prefix lower-case their literal text once, when built, and fold
 * the path's letters during each comparison. PathHasPrefix and PathMatches build such an object
 * for a single comparison and drop it.
 */
#include "platform/http/router.h"

#include <charconv>
#include <cstdint>

#include "platform/http/header_list.h"
#include "platform/http/paths.h"

namespace platform::http::detail {

namespace {

// The index of a name is its bit number, so the order must stay that of MethodBit: "POST" at index
// 2 gives 1 << 2, kMethodPost.
constexpr std::string_view kMethodNames[] = {"GET",     "HEAD",    "POST",  "PUT",  "DELETE",
                                             "CONNECT", "OPTIONS", "TRACE", "PATCH"};

// Splits "/a/b/" into "a", "b": the leading slash and trailing slashes carry no segment.
std::vector<std::string_view> SplitPattern(std::string_view path) {
  std::vector<std::string_view> out;
  path = RoutePath(path);
  // The loop pushes before it tests for the end, so without this "/" would yield one empty segment
  // instead of none.
  if (path.empty()) return out;
  for (;;) {
    std::size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::string Lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::uint16_t MethodBitOf(std::string_view method) {
  for (std::size_t i = 0; i < std::size(kMethodNames); ++i) {
    if (method == kMethodNames[i]) return static_cast<std::uint16_t>(1u << i);
  }
  return 0;
}

std::string AllowText(std::uint16_t mask) {
  std::string out;
  for (std::size_t i = 0; i < std::size(kMethodNames); ++i) {
    if (mask & (1u << i)) {
      if (!out.empty()) out += ", ";
      out += kMethodNames[i];
    }
  }
  return out;
}

bool IsInt64(std::string_view text) {
  // from_chars accepts a leading '-' but no '+', so one '+' is taken off here.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // "+-5" must not pass through from_chars as a negative number.
    if (!text.empty() && text.front() == '-') return false;
  }
  if (text.empty()) return false;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing text ("12x") fails the end test; a number out of range (9223372036854775808) fails
  // through ec.
  return ec == std::errc() && end == text.data() + text.size();
}

bool HasPrefixFold(std::string_view path, std::string_view prefix) {
  return path.size() >= prefix.size() && EqualFold(path.substr(0, prefix.size()), prefix);
}

std::string_view RoutePath(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return path;
}

// The trailing slash is read from the raw text, since RoutePath removes it: "/api/" becomes "api"
// with whole_segments_ true.
Prefix::Prefix(std::string_view text)
    : folded_(Lowered(RoutePath(text))), whole_segments_(text.ends_with('/')) {}

bool Prefix::Covers(std::string_view path) const {
  const std::string_view route = RoutePath(path);
  if (!HasPrefixFold(route, folded_)) return false;
  // An empty prefix ("/") covers every path; the segment test below would refuse "/admin" for it.
  if (!whole_segments_ || folded_.empty()) return true;
  // The route is at least as long as the prefix here, so once the sizes differ the index is in
  // range.
  return route.size() == folded_.size() || route[folded_.size()] == '/';
}

Pattern::Pattern(std::string_view text) {
  for (std::string_view seg : SplitPattern(text)) {
    // A lone ":" has no name and stays a literal.
    if (seg.size() > 1 && seg.front() == ':') {
      std::string_view name = seg.substr(1);
      Kind kind = Kind::kParam;
      if (name.ends_with("<int>")) {
        name.remove_suffix(5);
        kind = Kind::kIntParam;
      }
      segments_.push_back({kind, std::string(name)});
    } else {
      segments_.push_back({Kind::kLiteral, Lowered(seg)});
    }
  }
}

bool Pattern::Match(std::string_view path, Params& params) const {
  path = RoutePath(path);
  if (path.empty()) return segments_.empty();
  // Entries already in params belong to the caller; a failed match cuts back to this size and
  // leaves them alone.
  const std::size_t first_param = params.size();
  std::size_t i = 0;
  for (;;) {
    const std::size_t slash = path.find('/');
    const std::string_view seg = path.substr(0, slash);
    if (i == segments_.size() || !SegmentMatches(segments_[i], seg)) {
      params.resize(first_param);
      return false;
    }
    // The name is a view into this Pattern, so the entry must not outlive it.
    if (segments_[i].kind != Kind::kLiteral) params.emplace_back(segments_[i].text, seg);
    ++i;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  // The path ended early: "/a" against "/a/:id" stops with i at 1 of 2.
  if (i != segments_.size()) {
    params.resize(first_param);
    return false;
  }
  return true;
}

bool Pattern::SegmentMatches(const Segment& want, std::string_view seg) {
  switch (want.kind) {
    case Kind::kLiteral:
      return EqualFold(seg, want.text);
    case Kind::kParam:
      // A parameter needs text, so "/a//b" does not match "/a/:x/b".
      return !seg.empty();
    case Kind::kIntParam:
      return IsInt64(seg);
  }
  return false;
}

}  // namespace platform::http::detail

namespace platform::http {

bool PathHasPrefix(std::string_view path, std::string_view prefix) {
  return detail::Prefix(prefix).Covers(path);
}

bool PathMatches(std::string_view path, std::string_view pattern) {
  detail::Params params;
  return detail::Pattern(pattern).Match(path, params);
}

}  // namespace platform::http

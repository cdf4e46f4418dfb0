#pragma once
// Path tests with the router's own rules, for middleware that decides by path (a filter that
// must cover exactly what routes under a prefix can match).

#include <string_view>

namespace platform::http {

// True when a Use or Group layer registered with `prefix` runs for `path`: letter case and
// trailing slashes ignored; a prefix ending in "/" covers whole segments only ("/api/" covers
// "/api" and "/API/x", not "/apis"), one without is plain text ("/admin" covers
// "/administrator"). Every path that a route under the prefix matches is covered.
bool PathHasPrefix(std::string_view path, std::string_view prefix);

// True when a route registered with `pattern` matches `path` (literal segments, ":name",
// ":name<int>"; letter case and trailing slashes ignored).
bool PathMatches(std::string_view path, std::string_view pattern);

}  // namespace platform::http

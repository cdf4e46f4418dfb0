#pragma once
// Cross-origin resource sharing.
//
// The request's "Origin" is compared with each allowed origin in order: "*" allows every
// origin and answers "*"; an equal origin (ASCII letter case ignored) answers the header's
// value; a pattern with "*" as a host label ("https://*.example.com") matches an origin
// with the same scheme whose host labels agree with the pattern's, counted from the right, up
// to the "*", which stands for one or more non-empty labels; it answers the header's value.
// No match answers nothing.
//
// A request with any method but OPTIONS gets "Origin" added to "Vary" and, when there is an
// answer, "Access-Control-Allow-Origin: <answer>", and goes on. An OPTIONS request is
// answered here with 204: "Vary" gets "Origin", "Access-Control-Request-Method" and
// "Access-Control-Request-Headers"; "Access-Control-Allow-Origin" as above;
// "Access-Control-Allow-Methods" with the allowed methods; "Access-Control-Allow-Headers"
// with the request's "Access-Control-Request-Headers" when present. No OPTIONS request
// reaches a later handler.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/handler.h"

namespace platform::middleware {

inline constexpr std::string_view kDefaultCORSMethods = "GET,POST,HEAD,PUT,DELETE,PATCH";

struct CORSConfig {
  std::vector<std::string> allow_origins{};  // empty: {"*"}
  std::string allow_methods{};               // empty: kDefaultCORSMethods
};

// The "Access-Control-Allow-Origin" answer for `origin` (the request's header, possibly
// empty) under `allowed`, or empty for no match.
std::string_view AllowedOrigin(std::span<const std::string> allowed, std::string_view origin);

// Whether `origin` matches the sub-domain pattern `pattern` (a pattern with a "*" label).
bool MatchOriginPattern(std::string_view pattern, std::string_view origin);

// The middleware. Read-only after construction; any thread.
platform::http::Handler CORS(CORSConfig config);

}  // namespace platform::middleware

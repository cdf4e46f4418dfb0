#pragma once
// What the server reports about each request it answered, for metrics and access logs.
//
// Handed to Config::on_served on the I/O thread that served the request, right after the
// answer was written (or failed to be). The views point into the connection's buffers and the
// route table and are valid only during the call; copy what you keep.

#include <chrono>
#include <cstddef>
#include <string_view>

namespace platform::http {

// The route of a request that was not read (400, 408, 413, 431, 503 before any handler) or
// whose method is unknown.
inline constexpr std::string_view kRouteRefused = "(refused)";
// The route of a request that no route matched (the router's 404 or 405).
inline constexpr std::string_view kRouteUnmatched = "(unmatched)";

struct Served {
  // The request as sent. The target may be empty for a request that was not read.
  std::string_view method{};
  std::string_view target{};
  int version = 11;  // 10: HTTP/1.0, 11: HTTP/1.1
  // A bounded name of what answered: the pattern of the matched route as registered
  // ("/article/:article"), a label a handler gave (Ctx::SetRouteLabel), the prefix of the
  // middleware that answered followed by "*" ("/admin*", or "*" for middleware of every path),
  // kRouteUnmatched or kRouteRefused. Never the raw path.
  std::string_view route{};
  int status = 0;
  std::size_t body_bytes = 0;  // bytes of the body sent (0 for HEAD and bodiless statuses)
  // From the request's first byte read to the answer's last byte written.
  std::chrono::nanoseconds duration{0};
  // The client's address as text ("192.0.2.1"); empty unless Config::served_with_peer.
  std::string_view peer{};
  std::string_view referer{};     // the "Referer" header, empty when absent
  std::string_view user_agent{};  // the "User-Agent" header, empty when absent
  bool written = false;           // the whole answer reached the socket
};

}  // namespace platform::http

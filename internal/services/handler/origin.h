#pragma once
// Where absolute links of the public pages point: the configured public origin (PUBLIC_URL),
// or, when it is empty, the origin the request itself names in its Host header.
//
// A page made from a Host is kept in the cache under its own key for that host, so it is
// never served to a request with another Host; and only for the first kMaxHosts hosts seen,
// so that made-up Host headers cannot grow the cache without bound (pages for other hosts are
// built for each request).

#include <optional>
#include <string>
#include <string_view>

#include "internal/interfaces/env.h"
#include "platform/error/error.h"
#include "platform/http/ctx.h"

namespace blog::services::handler {

struct Origin {
  std::string url;   // "https://quorvale.ru": scheme, host and port, no trailing slash
  std::string host;  // the checked Host it was made from; empty for PUBLIC_URL
};

inline constexpr std::size_t kMaxHosts = 16;

// The origin for this request. With PUBLIC_URL empty, a missing or malformed Host (not a host
// name or address with an optional port) is the framework's error with code 400.
platform::error::Result<Origin> RequestOrigin(const platform::http::Ctx& ctx,
                                              const interfaces::Env& env);

// The cache key of a page: `base` as it is for PUBLIC_URL; `base`, a blank and the host for
// an origin made from a Host (a blank appears in no path parameter or Host); nullopt, for
// "do not cache", once kMaxHosts other hosts have pages. Safe from any thread.
std::optional<std::string> PageKey(std::string base, const Origin& origin);

// `link` as an absolute URL: kept when it already has a scheme (http, https), else put after
// the origin ("/img/a.png", "img/a.png" both give "<origin>/img/a.png"). Bytes that a URL
// cannot hold are percent-encoded. An empty link stays empty.
std::string AbsoluteURL(const Origin& origin, std::string_view link);

// A path segment as stored (an article's or tag's URL) made fit for a URL: valid %XX escapes
// and the characters a segment may hold are kept, everything else is percent-encoded.
std::string PathSegment(std::string_view segment);

}  // namespace blog::services::handler

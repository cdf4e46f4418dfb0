#pragma once
// Where absolute links of the public pages point: the configured public origin (PUBLIC_URL),
// or, when it is empty, the origin the request itself names in its Host header (or, without
// one, the address it came in on).
//
// A page made from a Host is kept in the cache under its own key for that host, so it is
// never served to a request with another Host. The key names the host as its group
// (internal/interfaces/cache.h), and the cache keeps the pages of a bounded number of groups,
// the least recently used going first but never the most used one, so that made-up Host
// headers can neither grow the cache without bound nor keep the real site out of it.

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

// The origin for this request. With PUBLIC_URL empty: "http://" and the Host in lower case
// (platform/http/host.h: any host RFC 3986 allows, with an optional port); without a Host, or
// with an empty one, the local address the request came in on. A Host that is no host (a
// port past 65535, say: the server lets through only what RFC 3986 allows) is the
// framework's error with code 400.
platform::error::Result<Origin> RequestOrigin(const platform::http::Ctx& ctx,
                                              const interfaces::Env& env);

// The cache key of a page: `base` as it is for PUBLIC_URL; `base`, a blank and the host for
// an origin made from a Host (a blank appears in no path parameter or Host), which makes the
// host the key's group. Never nullopt; the type leaves room for pages that are not cached.
// Safe from any thread.
std::optional<std::string> PageKey(std::string base, const Origin& origin);

// `link` as an absolute URL: kept when it already has a scheme (http, https), else put after
// the origin ("/img/a.png", "img/a.png" both give "<origin>/img/a.png"). Bytes that a URL
// cannot hold are percent-encoded. An empty link stays empty.
std::string AbsoluteURL(const Origin& origin, std::string_view link);

// A URL as an article's body writes it (an attribute's value, character references
// undecoded), made absolute for a copy of the body read away from the page at `page` (the
// article's own absolute address): kept when it has a scheme of its own ("mailto:x",
// "https://x"); "//host/x" takes the origin's scheme; "/x" the origin; "#x" and "?x" the
// page; any other text is resolved against the page's folder, with "." and ".." segments
// removed ("../img/a.png" from "/article/x" is "/img/a.png"). An empty URL stays empty.
std::string AbsoluteInBody(const Origin& origin, std::string_view page, std::string_view url);

// A path segment as stored (an article's or tag's URL) made fit for a URL: valid %XX escapes
// and the characters a segment may hold are kept, everything else is percent-encoded.
std::string PathSegment(std::string_view segment);

}  // namespace blog::services::handler

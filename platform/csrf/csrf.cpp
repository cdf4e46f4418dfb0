/*
 * Decides whether a request may go on to the next handler, from its method and three of its
 * headers. Guard gathers these into RequestFacts and hands them to RefusalReason, which applies
 * its tests in order and stops at the first that settles the matter. The Origin test first
 * compares with Host through SameOrigin, and only on a mismatch tries the configured public
 * origin. No state is kept between requests; the handler only reads the origin it was built with.
 */
#include "platform/csrf/csrf.h"

#include <cstddef>

#include "platform/error/error.h"
#include "platform/http/ctx.h"

namespace platform::csrf {

namespace {

using platform::error::Quote;

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Empty text is refused, so "host:" with nothing after the colon is not an authority. The number's
// range is not checked.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "host[:port]" split in two; an IPv6 host keeps its brackets. Nothing for text that is not
// such an authority (user info, a path, a query, blanks, an empty host, a non-numeric port).
struct Authority {
  // Both fields are views into the text given to SplitAuthority and are valid only as long as it
  // is.
  std::string_view host;
  std::string_view port;  // empty when not written
};

std::optional<Authority> SplitAuthority(std::string_view text) {
  for (char c : text) {
    const bool bad = c == '/' || c == '?' || c == '#' || c == '@' || c == '\\' ||
                     static_cast<unsigned char>(c) <= ' ' || c == 0x7f;
    if (bad) return std::nullopt;
  }
  Authority out;
  std::size_t host_end = 0;
  if (text.starts_with('[')) {
    host_end = text.find(']');
    if (host_end == std::string_view::npos) return std::nullopt;
    // Steps past the bracket so that it stays in the host: "[::1]:8080" splits into "[::1]" and
    // "8080".
    ++host_end;
  } else {
    // The first colon ends the host, so an IPv6 address without brackets such as "::1" has an
    // empty host and is refused below.
    host_end = text.find(':');
    if (host_end == std::string_view::npos) host_end = text.size();
  }
  out.host = text.substr(0, host_end);
  if (out.host.empty() || out.host == "[]") return std::nullopt;
  const std::string_view rest = text.substr(host_end);
  if (!rest.empty()) {
    // Also catches text directly after a closing bracket, as in "[::1]x".
    if (rest[0] != ':' || !AllDigits(rest.substr(1))) return std::nullopt;
    out.port = rest.substr(1);
  }
  return out;
}

std::string_view DefaultPort(std::string_view scheme) {
  if (EqualFold(scheme, "http")) return "80";
  if (EqualFold(scheme, "https")) return "443";
  // Empty for other schemes; SameOrigin then has no port to assume and needs one written in the
  // origin.
  return {};
}

bool SafeMethod(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

}  // namespace

bool SameOrigin(std::string_view origin, std::string_view host) {
  const std::size_t sep = origin.find("://");
  // "null" has no "://" and ends here, as does an origin with an empty scheme.
  if (sep == std::string_view::npos || sep == 0) return false;
  const std::string_view scheme = origin.substr(0, sep);
  const auto from = SplitAuthority(origin.substr(sep + 3));
  const auto to = SplitAuthority(host);
  // A missing Host arrives as empty text, which is no authority, so it matches no origin.
  if (!from || !to) return false;
  if (!EqualFold(from->host, to->host)) return false;
  const std::string_view origin_port = from->port.empty() ? DefaultPort(scheme) : from->port;
  // A Host without a port was reached on the default port of whatever scheme the client used;
  // the origin must then be on its own scheme's default port.
  if (to->port.empty()) return !origin_port.empty() && origin_port == DefaultPort(scheme);
  return origin_port == to->port;
}

std::optional<std::string> RefusalReason(const RequestFacts& request, const Origin* public_origin) {
  if (SafeMethod(request.method)) return std::nullopt;
  // Tested before Origin, so a request marked cross-site is refused even when its Origin matches
  // Host or the public origin.
  if (EqualFold(request.sec_fetch_site, "cross-site")) {
    return "Sec-Fetch-Site is " + Quote(request.sec_fetch_site);
  }
  // A missing Origin is no ground for refusal. One that is present must match, whatever
  // Sec-Fetch-Site says.
  if (!request.origin.empty() && !SameOrigin(request.origin, request.host)) {
    if (public_origin == nullptr) {
      return "Origin " + Quote(request.origin) + " does not match Host " + Quote(request.host);
    }
    if (!NamesOrigin(request.origin, *public_origin)) {
      return "Origin " + Quote(request.origin) + " matches neither Host " + Quote(request.host) +
             " nor the public origin " + public_origin->scheme + "://" + public_origin->host + ":" +
             public_origin->port;
    }
  }
  return std::nullopt;
}

platform::http::Handler Guard(std::optional<Origin> public_origin) {
  // The closure owns its copy of the origin, so the pointer passed to RefusalReason stays valid
  // for as long as the handler exists.
  return [public_origin =
              std::move(public_origin)](platform::http::Ctx& ctx) -> platform::error::Status {
    // The values are matched to the fields of RequestFacts by position, and all the fields have
    // the same type, so a swapped pair would still compile.
    const RequestFacts facts{ctx.Method(), ctx.Header("Sec-Fetch-Site"), ctx.Header("Origin"),
                             ctx.Header("Host")};
    if (auto reason = RefusalReason(facts, public_origin ? &*public_origin : nullptr)) {
      return platform::error::Fail(platform::http::NewError(
          403, "cross-site request refused: " + *reason + " (" + std::string(ctx.Method()) + " " +
                   Quote(ctx.Path()) + ")"));
    }
    return ctx.Next();
  };
}

}  // namespace platform::csrf

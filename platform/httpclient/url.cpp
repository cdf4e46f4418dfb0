#include <algorithm>

#include "platform/csrf/origin.h"
#include "platform/httpclient/httpclient.h"

namespace platform::httpclient {

using error::Fail;
using error::Quote;

std::string URL::HostHeader() const {
  std::string out = host.find(':') == std::string::npos ? host : "[" + host + "]";
  const bool default_port =
      (scheme == "https" && port == "443") || (scheme == "http" && port == "80");
  if (!default_port) out += ":" + port;
  return out;
}

error::Result<URL> ParseURL(std::string_view text) {
  const std::size_t sep = text.find("://");
  const std::size_t end = text.find_first_of("/?", sep == std::string_view::npos ? 0 : sep + 3);
  const std::string_view front = text.substr(0, std::min(end, text.size()));
  const std::string_view target = text.substr(front.size());
  // Errors quote the part before the path alone, and of that no user information: a path or a
  // password may be a secret (many services put the webhook's key into its path).
  if (const std::size_t at = front.rfind('@'); at != std::string_view::npos) {
    const std::string scheme(front.substr(0, sep == std::string_view::npos ? 0 : sep + 3));
    return Fail(Quote(scheme + std::string(front.substr(at + 1))) + " has user information");
  }
  // The origin's own checks: scheme, host, port.
  auto origin = csrf::ParseOrigin(front);
  if (!origin) return Fail(origin.error());
  for (char c : target) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f || c == '#') {
      return Fail(Quote(front) + (c == '#' ? " has a fragment"
                                           : " has a blank, a control character or a character "
                                             "beyond ASCII in its path"));
    }
  }
  URL url;
  url.scheme = origin->scheme;
  url.host = origin->host.starts_with('[') ? origin->host.substr(1, origin->host.size() - 2)
                                           : origin->host;
  url.port = origin->port;
  if (target.empty()) {
    url.target = "/";
  } else if (target.front() == '?') {
    url.target = "/" + std::string(target);
  } else {
    url.target = target;
  }
  return url;
}

}  // namespace platform::httpclient

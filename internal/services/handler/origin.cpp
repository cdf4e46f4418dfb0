#include "internal/services/handler/origin.h"

#include "platform/http/host.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Result;

namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Unreserved and sub-delimiters, ':' and '@' (a segment's own characters), plus `extra`.
bool Keeps(char c, std::string_view extra) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@").find(c) != std::string_view::npos ||
         extra.find(c) != std::string_view::npos;
}

std::string Encode(std::string_view text, std::string_view extra) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
      out += c;
    } else if (Keeps(c, extra)) {
      out += c;
    } else {
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace

Result<Origin> RequestOrigin(const platform::http::Ctx& ctx, const interfaces::Env& env) {
  std::string_view configured = env.GetPublicURL();
  while (configured.ends_with("/")) configured.remove_suffix(1);
  if (!configured.empty()) return Origin{std::string(configured), {}};
  // A request without a Host (HTTP/1.0, or an empty one) reached the address it came in on.
  const std::string_view sent = ctx.Header("Host");
  std::optional<std::string> host = sent.empty() ? platform::http::CheckedHost(ctx.LocalAddress())
                                                 : platform::http::CheckedHost(sent);
  if (!host) return Fail(platform::http::NewError(400, "Bad Request: invalid Host header"));
  return Origin{"http://" + *host, *host};
}

std::optional<std::string> PageKey(std::string base, const Origin& origin) {
  if (origin.host.empty()) return base;
  base += ' ';
  base += origin.host;
  return base;
}

std::string AbsoluteURL(const Origin& origin, std::string_view link) {
  if (link.empty()) return {};
  const auto lower_starts = [&](std::string_view prefix) {
    if (link.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      const char c = link[i] >= 'A' && link[i] <= 'Z' ? static_cast<char>(link[i] + 32) : link[i];
      if (c != prefix[i]) return false;
    }
    return true;
  };
  if (lower_starts("http://") || lower_starts("https://")) return Encode(link, "/?#[]");
  // A link without a scheme of its own ("//cdn.example/a.png") takes the origin's.
  if (link.starts_with("//")) {
    return origin.url.substr(0, origin.url.find(':') + 1) + Encode(link, "/?#[]");
  }
  std::string out = origin.url;
  if (!link.starts_with("/")) out += '/';
  out += Encode(link, "/?#");
  return out;
}

std::string PathSegment(std::string_view segment) {
  return Encode(segment, "");
}

}  // namespace blog::services::handler

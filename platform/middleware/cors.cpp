#include "platform/middleware/cors.h"

#include <memory>
#include <vector>

#include "platform/http/ctx.h"
#include "platform/middleware/text.h"

namespace platform::middleware {

namespace {

// Splits "scheme://host[:port]" into its scheme and authority; false without "://".
bool SplitOrigin(std::string_view origin, std::string_view* scheme, std::string_view* authority) {
  const auto sep = origin.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  *scheme = origin.substr(0, sep);
  *authority = origin.substr(sep + 3);
  return !authority->empty();
}

// The dot-separated labels of `authority`, rightmost first. The port stays part of the
// rightmost label, so "example.com:8080" only matches a pattern with the same port.
std::vector<std::string_view> LabelsFromRight(std::string_view authority) {
  std::vector<std::string_view> labels;
  while (true) {
    const auto dot = authority.rfind('.');
    if (dot == std::string_view::npos) {
      labels.push_back(authority);
      return labels;
    }
    labels.push_back(authority.substr(dot + 1));
    authority = authority.substr(0, dot);
  }
}

// Host name, IP address and port characters; anything else (a "/", "@", "?") means the text
// is no origin and must not be matched label by label.
bool IsAuthorityText(std::string_view authority) {
  for (const char c : authority) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

// A DNS name is at most 253 characters; longer input is refused before any work.
constexpr std::size_t kMaxAuthority = 253 + 6;

}  // namespace

bool MatchOriginPattern(std::string_view pattern, std::string_view origin) {
  std::string_view pscheme, pauth, oscheme, oauth;
  if (!SplitOrigin(pattern, &pscheme, &pauth) || !SplitOrigin(origin, &oscheme, &oauth)) {
    return false;
  }
  if (oauth.size() > kMaxAuthority || !IsAuthorityText(oauth) || !EqualFold(pscheme, oscheme)) {
    return false;
  }
  const auto want = LabelsFromRight(pauth);
  const auto got = LabelsFromRight(oauth);
  // No empty label anywhere in the origin: "a..example.com", ".example.com", "example.com.".
  for (const auto label : got) {
    if (label.empty()) return false;
  }
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (i >= got.size()) return false;  // the origin ran out of labels before the "*"
    // The "*" and the labels left of it stand for one or more sub-domain levels.
    if (want[i] == "*") return true;
    if (!EqualFold(want[i], got[i])) return false;
  }
  return false;  // no "*" label: only an equal origin matches, and that is checked elsewhere
}

std::string_view AllowedOrigin(std::span<const std::string> allowed, std::string_view origin) {
  for (const std::string& a : allowed) {
    if (a == "*") return "*";
    if (origin.empty()) continue;
    if (EqualFold(a, origin)) return origin;
    if (a.find('*') != std::string::npos && MatchOriginPattern(a, origin)) return origin;
  }
  return {};
}

platform::http::Handler CORS(CORSConfig config) {
  if (config.allow_origins.empty()) config.allow_origins.push_back("*");
  if (config.allow_methods.empty()) config.allow_methods = std::string(kDefaultCORSMethods);
  auto cfg = std::make_shared<const CORSConfig>(std::move(config));
  return [cfg](platform::http::Ctx& ctx) -> platform::error::Status {
    const std::string_view allow = AllowedOrigin(cfg->allow_origins, ctx.Header("Origin"));
    if (ctx.Method() != "OPTIONS") {
      ctx.AppendHeader("Vary", "Origin");
      if (!allow.empty()) ctx.SetHeader("Access-Control-Allow-Origin", allow);
      return ctx.Next();
    }
    ctx.AppendHeader("Vary", "Origin");
    ctx.AppendHeader("Vary", "Access-Control-Request-Method");
    ctx.AppendHeader("Vary", "Access-Control-Request-Headers");
    if (!allow.empty()) ctx.SetHeader("Access-Control-Allow-Origin", allow);
    ctx.SetHeader("Access-Control-Allow-Methods", cfg->allow_methods);
    if (const auto headers = ctx.Header("Access-Control-Request-Headers"); !headers.empty()) {
      ctx.SetHeader("Access-Control-Allow-Headers", headers);
    }
    ctx.SetStatus(204);
    return {};
  };
}

}  // namespace platform::middleware

#include "platform/middleware/basic_auth.h"

#include <memory>

#include "platform/http/ctx.h"
#include "platform/middleware/base64.h"
#include "platform/middleware/secure_compare.h"
#include "platform/middleware/text.h"

namespace platform::middleware {

bool BasicAuthGranted(const BasicAuthConfig& config, std::string_view authorization) {
  if (config.user.empty() || config.password.empty()) return false;
  // The sixth character (normally the blank after the scheme) is skipped, not checked.
  if (authorization.size() <= 6 || !EqualFold(authorization.substr(0, 5), "basic")) {
    return false;
  }
  const auto decoded = DecodeStdBase64(authorization.substr(6));
  if (!decoded) return false;
  const std::string_view credentials = *decoded;
  const auto colon = credentials.find(':');
  if (colon == std::string_view::npos) return false;
  // Both comparisons always run (no short circuit), so the timing does not tell whether the
  // user name was right.
  const bool user_ok = SecureEqual(credentials.substr(0, colon), config.user);
  const bool password_ok = SecureEqual(credentials.substr(colon + 1), config.password);
  return user_ok & password_ok;
}

platform::http::Handler BasicAuth(BasicAuthConfig config) {
  auto cfg = std::make_shared<const BasicAuthConfig>(std::move(config));
  auto challenge = std::make_shared<const std::string>("basic realm=" + cfg->realm);
  return [cfg, challenge](platform::http::Ctx& ctx) -> platform::error::Status {
    if (BasicAuthGranted(*cfg, ctx.Header("Authorization"))) return ctx.Next();
    ctx.SetStatus(401);
    ctx.SetHeader("WWW-Authenticate", *challenge);
    return ctx.Send("Unauthorized", "text/plain; charset=utf-8");
  };
}

}  // namespace platform::middleware

// /robots.txt: what crawlers may read, and with PUBLIC_URL, where the sitemap is. The text
// depends on the settings alone, so it is made once, when the handler is.
#include "internal/interfaces/env.h"
#include "internal/services/handler/handler.h"
#include "platform/http/ctx.h"

namespace blog::services::handler {

platform::http::Handler RobotsHandler(Provider provider) {
  std::string text =
      "User-agent: *\n"
      "Disallow: /admin\n"
      "Disallow: /metrics\n";
  // A sitemap must be named by an absolute address: without a public origin there is none.
  const std::string& origin = provider->GetEnvService()->GetPublicURL();
  if (!origin.empty()) text += "\nSitemap: " + origin + "/sitemap.xml\n";
  return [text = std::move(text)](platform::http::Ctx& ctx) -> platform::error::Status {
    return ctx.Send(text, "text/plain; charset=utf-8");
  };
}

}  // namespace blog::services::handler

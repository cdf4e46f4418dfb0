#include "internal/webapp/webapp.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "internal/interfaces/access_log.h"
#include "internal/interfaces/env.h"
#include "internal/paths/paths.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/origin.h"
#include "internal/services/handler/site.h"
#include "internal/webapp/error_handler.h"
#include "internal/webapp/health.h"
#include "internal/webapp/prometheus.h"
#include "internal/webapp/views_engine.h"
#include "platform/csrf/csrf.h"
#include "platform/http/ctx.h"
#include "platform/http/paths.h"
#include "platform/http/static_files.h"
#include "platform/middleware/basic_auth.h"
#include "platform/middleware/cors.h"
#include "platform/middleware/jwt.h"
#include "platform/middleware/metrics_page.h"
#include "platform/middleware/recover.h"
#include "platform/middleware/representation.h"

namespace blog::webapp {

using platform::http::Ctx;
namespace handler = services::handler;
namespace mw = platform::middleware;

namespace {

// Every answered request is counted for the metrics and, with an access log, written there;
// the health checks, asked every few seconds by machines, are left out of the log.
void ReportServed(platform::http::Config& config,
                  const std::shared_ptr<const interfaces::ServiceProvider>& provider,
                  std::shared_ptr<platform::metrics::RequestMetrics> requests) {
  std::shared_ptr<interfaces::AccessLog> log = provider->GetAccessLogService();
  config.served_with_peer = log != nullptr;
  config.on_served = [requests = std::move(requests),
                      log = std::move(log)](const platform::http::Served& served) {
    requests->Record(served.route, served.status, served.duration);
    if (log && served.route != kHealthzPath && served.route != kReadyzPath) log->Record(served);
  };
}

platform::http::Config getConfig(const std::shared_ptr<const interfaces::ServiceProvider>& provider,
                                 std::shared_ptr<platform::metrics::RequestMetrics> requests) {
  platform::http::Config config;
  config.app_name = "quorvale";
  config.views = getViewsEngine(provider->GetEnvService(), provider->GetCovers());
  config.error_handler = getErrorHandler(provider);
  // Checked by main (0 to 1024); 0 lets the server count the cores it may use.
  config.threads = static_cast<int>(provider->GetEnvService()->GetHTTPThreads());
  // Checked by the settings (1 to 1048576 MiB).
  config.limits.sending_total_bytes =
      static_cast<std::size_t>(provider->GetEnvService()->GetHTTPSendMaxMB()) << 20;
  // Every answer: no content sniffing; links to other sites carry the origin only.
  config.default_headers = {{"X-Content-Type-Options", "nosniff"},
                            {"Referrer-Policy", "strict-origin-when-cross-origin"}};
  ReportServed(config, provider, std::move(requests));
  return config;
}

// The administration and the metrics page are never stored by caches and never shown inside
// a frame: a framed admin form is same-origin and would pass the cross-site check.
platform::http::Handler PrivatePageHeaders() {
  return [](Ctx& ctx) {
    ctx.SetHeader("Cache-Control", "no-store");
    ctx.SetHeader("X-Frame-Options", "DENY");
    ctx.SetHeader("Content-Security-Policy", "frame-ancestors 'none'");
    return ctx.Next();
  };
}

std::string WithoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

mw::CORSConfig getCORSConfig(const interfaces::Env& env) {
  mw::CORSConfig config;
  const std::string origins = WithoutBlanks(env.GetCORSAllowOrigins());
  for (std::size_t start = 0; !origins.empty() && start <= origins.size();) {
    const std::size_t comma = std::min(origins.find(',', start), origins.size());
    config.allow_origins.push_back(origins.substr(start, comma - start));
    start = comma + 1;
  }
  config.allow_methods = WithoutBlanks(env.GetCORSAllowMethods());
  return config;
}

// The token check runs only for GET, POST, PUT and DELETE requests (letter case as sent)
// under "/api/", except the login path. Paths are compared as the router compares them
// (letter case and trailing slashes ignored), so that no spelling reaches an API route
// unchecked.
bool SkipTokenCheck(Ctx& ctx) {
  const std::string_view method = ctx.Method();
  const bool checked_method =
      method == "GET" || method == "POST" || method == "PUT" || method == "DELETE";
  const std::string_view path = ctx.Path();
  return !checked_method || !platform::http::PathHasPrefix(path, "/api/") ||
         platform::http::PathMatches(path, "/api/v1/auth/login");
}

mw::JWTConfig getJWTConfig(const interfaces::Env& env) {
  mw::JWTConfig config;
  config.signing_key = env.GetJWTSecretKey();
  config.filter = SkipTokenCheck;
  config.error_handler = [](Ctx&, const platform::error::Error& failure) {
    return platform::http::NewError(403, failure.Text());
  };
  return config;
}

void AddAdminRoutes(platform::http::Group& admin, const handler::Provider& provider);

}  // namespace

platform::error::Result<std::unique_ptr<platform::http::App>> Init(
    std::shared_ptr<const interfaces::ServiceProvider> provider) {
  const interfaces::Env& env = *provider->GetEnvService();
  auto requests = std::make_shared<platform::metrics::RequestMetrics>();
  auto app = std::make_unique<platform::http::App>(getConfig(provider, requests));

  // The health checks come before everything, so that no file, guard, cache or compression
  // stands in their way.
  app->Get(kHealthzPath, HealthzHandler());
  app->Get(kReadyzPath, ReadyzHandler(*app, provider->GetDatabaseService()));

  platform::http::StaticConfig statics;
  statics.root = std::string(paths::kWebDir);
  app->Use(platform::http::Static(std::move(statics)));
  // Everything past the static files: compression by Accept-Encoding and 304 by ETag.
  app->Use(mw::Representation());
  app->Use(mw::CORS(getCORSConfig(env)));
  app->Use(mw::Recover());
  app->Use(mw::JWT(getJWTConfig(env)));

  mw::BasicAuthConfig credentials;
  credentials.user = env.GetBasicAuthUser();
  credentials.password = env.GetBasicAuthPassword();
  const platform::http::Handler guard = mw::BasicAuth(std::move(credentials));

  mw::MetricsPageConfig metrics;
  // Named after the site's host as readers reach it: PUBLIC_URL's, else the request's Host.
  metrics.title_of = [provider](const Ctx& ctx) {
    auto origin = handler::RequestOrigin(ctx, *provider->GetEnvService());
    std::string_view host = origin ? std::string_view(origin->url) : std::string_view();
    host.remove_prefix(std::min(host.size(), host.find("://") + 3));
    return "Метрики сервера · " + std::string(host.empty() ? handler::kSiteDomain : host);
  };
  metrics.lang = "ru";
  metrics.back_url = "/admin";
  metrics.back_text = "← К администрированию";
  metrics.script_url = "/js/metrics.js";
  const platform::http::Handler private_headers = PrivatePageHeaders();
  app->Get("/metrics", private_headers, guard,
           PrometheusOr(provider, requests, *app, mw::MetricsPage(*app, std::move(metrics))));

  app->Get("/", handler::MainPageHandler(provider));
  app->Get("/tag/:tag", handler::TagHandler(provider));
  app->Get("/article/:article", handler::ArticleHandler(provider));
  app->Get("/rss.xml", handler::FeedHandler(provider, std::string(paths::kWebDir)));
  app->Get("/tag/:tag/rss.xml", handler::TagFeedHandler(provider, std::string(paths::kWebDir)));
  app->Get("/sitemap.xml", handler::SitemapHandler(provider));
  app->Get("/robots.txt", handler::RobotsHandler(provider));
  app->Get("/search", handler::SearchHandler(provider));
  app->Get("/media/:file", handler::MediaHandler(provider));
  if (provider->GetNewsletter()) {
    app->Post("/subscribe", handler::SubscribeHandler(provider));
    const auto confirm = handler::ConfirmSubscriptionHandler(provider);
    app->Get("/subscribe/confirm/:token", confirm);
    app->Post("/subscribe/confirm/:token", confirm);
    const auto leave = handler::UnsubscribeHandler(provider);
    app->Get("/unsubscribe/:code", leave);
    app->Post("/unsubscribe/:code", leave);
  }

  // Behind the guard, writes that another site started are refused before any handler. The
  // public origin, when set, is the site's own besides its Host (checked when it was read).
  std::optional<platform::csrf::Origin> public_origin;
  if (!env.GetPublicURL().empty()) {
    auto origin = platform::csrf::ParseOrigin(env.GetPublicURL());
    if (!origin) return platform::error::Fail(origin.error());
    public_origin = std::move(*origin);
  }
  auto admin =
      app->Group("/admin", private_headers, guard, platform::csrf::Guard(std::move(public_origin)));
  handler::admin::SetNoticeKey(env.GetJWTSecretKey());
  AddAdminRoutes(admin, provider);
  return app;
}

namespace {

void AddAdminRoutes(platform::http::Group& admin, const handler::Provider& provider) {
  namespace admin_handler = handler::admin;
  admin.Get("/", admin_handler::ArticleHandler(provider));
  admin.All("/article/add", admin_handler::AddArticleHandler(provider));
  admin.All("/article/edit/:id<int>", admin_handler::EditArticleHandler(provider));
  admin.All("/article/delete/:id<int>", admin_handler::DeleteArticleHandler(provider));
  admin.Get("/article/preview/:id<int>", admin_handler::PreviewArticleHandler(provider));
  admin.Post("/render", admin_handler::RenderBodyHandler(provider));
  admin.Get("/tag", admin_handler::TagHandler(provider));
  admin.All("/tag/add", admin_handler::AddTagHandler(provider));
  admin.All("/tag/edit/:id<int>", admin_handler::EditTagHandler(provider));
  admin.All("/tag/delete/:id<int>", admin_handler::DeleteTagHandler(provider));
  admin.Get("/media", admin_handler::MediaHandler(provider));
  admin.Post("/media", admin_handler::UploadMediaHandler(provider));
  admin.Post("/media/alt/:hash", admin_handler::MediaAltHandler(provider));
  admin.Post("/media/delete/:hash", admin_handler::DeleteMediaHandler(provider));
  admin.Get("/moving", admin_handler::MovingHandler(provider));
  admin.Post("/moving/wordpress", admin_handler::ImportWordPressHandler(provider));
  admin.Post("/moving/markdown", admin_handler::ImportMarkdownHandler(provider));
  admin.Post("/moving/archive", admin_handler::RestoreArchiveHandler(provider));
  admin.Get("/moving/export", admin_handler::ExportHandler(provider));
  if (provider->GetNewsletter()) {
    admin.Get("/subscribers", admin_handler::SubscribersHandler(provider));
    admin.Get("/subscribers.csv", admin_handler::ExportSubscribersHandler(provider));
    admin.Post("/subscribers/delete/:id<int>", admin_handler::DeleteSubscriberHandler(provider));
  }
}

}  // namespace

}  // namespace blog::webapp

/*
 * Builds the two probe handlers: one answers without asking anything, the other weighs the stop
 * flag and the database. Both reply through Answer, which sets status and headers before it sends.
 */
#include "internal/webapp/health.h"

#include "platform/http/ctx.h"

namespace blog::webapp {

namespace {

platform::error::Status Answer(platform::http::Ctx& ctx, int status, std::string_view text) {
  ctx.SetStatus(status);
  ctx.SetHeader("Cache-Control", "no-store");
  return ctx.Send(text, "text/plain; charset=utf-8");
}

}  // namespace

platform::http::Handler HealthzHandler() {
  return [](platform::http::Ctx& ctx) { return Answer(ctx, 200, "ok"); };
}

platform::http::Handler ReadyzHandler(const platform::http::App& app,
                                      std::shared_ptr<interfaces::Database> database) {
  return [&app, database = std::move(database)](platform::http::Ctx& ctx) {
    if (app.Stopping()) return Answer(ctx, 503, "stopping");
    // A null database counts as not ready. The stop is tested before this, so a stopping instance
    // does not ask for a connection.
    if (!database || !database->Ready(ctx.Context())) {
      // Asked again while the answer was awaited: the stop wins.
      return Answer(ctx, 503, app.Stopping() ? "stopping" : "database not answering");
    }
    return Answer(ctx, 200, "ok");
  };
}

}  // namespace blog::webapp

#include "internal/webapp/error_handler.h"

#include <string>

#include "internal/interfaces/env.h"
#include "internal/interfaces/mailer.h"
#include "internal/interfaces/outcomes.h"
#include "internal/services/handler/site.h"
#include "platform/http/ctx.h"
#include "platform/log/log.h"
#include "platform/tmpl/value.h"

namespace blog::webapp {

using platform::tmpl::Value;
using services::handler::kSiteDomain;
using services::handler::kSiteTitle;

namespace {

Value ErrorPage(int code) {
  if (code == 503) {
    return Value::Map(
        {{"pageTitle", "Сервер перегружен"},
         {"code", 503},
         {"text", "Сервер сейчас перегружен, обновите страницу через несколько секунд"},
         {"headTitle", kSiteTitle}});
  }
  if (code == 404) {
    return Value::Map({{"pageTitle", "Страница не найдена"},
                       {"code", 404},
                       {"text", "Запрашиваемая вами страница не найдена"},
                       {"headTitle", kSiteTitle}});
  }
  return Value::Map({{"pageTitle", "Внутренняя ошибка"},
                     {"code", 500},
                     {"text", "Внутренняя ошибка сервера, идем исправлять..."},
                     {"headTitle", kSiteTitle}});
}

}  // namespace

platform::http::ErrorHandler getErrorHandler(
    std::shared_ptr<const interfaces::ServiceProvider> provider) {
  return [provider](platform::http::Ctx& ctx, const platform::error::Error& error) {
    if (platform::error::Is(error, interfaces::ErrUnavailable())) {
      ctx.SetStatus(503);
      ctx.SetHeader("Retry-After", std::to_string(kRetryAfterSeconds));
      return ctx.Render("error", ErrorPage(503), "_layout");
    }
    // Errors of the framework carry their code; every other error is internal.
    const int code = error.Code().value_or(500);
    const std::string& text = error.Text();
    if (!text.empty() && !platform::error::Is(error, interfaces::ErrCancelled())) {
      const std::string& to = provider->GetEnvService()->GetErrorsEmail();
      if (code == 500 && !to.empty()) {
        platform::log::Print(text);
        const std::string subject = "AUTO - " + std::string(kSiteDomain) + " error";
        (void)provider->GetMailerService()->Send(ctx.Context(), to, subject, text);
      }
    }
    return ctx.Render("error", ErrorPage(code), "_layout");
  };
}

}  // namespace blog::webapp

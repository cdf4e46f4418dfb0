#include "internal/webapp/error_handler.h"

#include <string>
#include <string_view>
#include <vector>

#include "internal/interfaces/env.h"
#include "internal/interfaces/mail_queue.h"
#include "internal/interfaces/outcomes.h"
#include "internal/services/handler/head.h"
#include "internal/services/handler/site.h"
#include "platform/http/ctx.h"
#include "platform/log/log.h"
#include "platform/middleware/representation.h"
#include "platform/tmpl/value.h"

namespace blog::webapp {

using platform::tmpl::Value;
using services::handler::kSiteDomain;

namespace {

// The document title: the page's heading and the site title; nothing else of a page's head.
Value ErrorHead(std::string_view heading, std::string_view site) {
  return services::handler::ToValue(services::handler::Head{
      .Title = services::handler::TitleWithSite(heading, site), .Name = std::string(heading)});
}

// What the page adds under "detail" for a form whose text was not UTF-8: the sender can
// mend that itself, and nothing was stored.
constexpr std::string_view kNotUTF8Detail =
    "Форма пришла не в кодировке UTF-8, поэтому ничего не сохранено. Откройте страницу формы "
    "заново и отправьте форму ещё раз.";

// The page for `code` on the site titled `site`.
Value ErrorPage(int code, const platform::error::Error& error, std::string_view site) {
  if (code == 503) {
    return Value::Map(
        {{"pageTitle", "Сервер перегружен"},
         {"code", 503},
         {"text", "Сервер сейчас перегружен, обновите страницу через несколько секунд"},
         {"headTitle", site},
         {"head", ErrorHead("Сервер перегружен", site)}});
  }
  if (code == 404) {
    return Value::Map({{"pageTitle", "Страница не найдена"},
                       {"code", 404},
                       {"text", "Запрашиваемая вами страница не найдена"},
                       {"headTitle", site},
                       {"head", ErrorHead("Страница не найдена", site)}});
  }
  std::vector<platform::tmpl::Entry> page = {
      {"pageTitle", "Внутренняя ошибка"},
      {"code", 500},
      {"text", "Внутренняя ошибка сервера, идем исправлять..."},
      {"headTitle", site},
      {"head", ErrorHead("Внутренняя ошибка", site)}};
  if (platform::error::Is(error, platform::http::ErrNotUTF8())) {
    page.emplace_back("detail", kNotUTF8Detail);
  }
  return Value::Map(std::move(page));
}

}  // namespace

platform::http::ErrorHandler getErrorHandler(
    std::shared_ptr<const interfaces::ServiceProvider> provider) {
  return [provider](platform::http::Ctx& ctx, const platform::error::Error& error) {
    // The error page is compressed like every page (it never passed the middleware).
    const std::string& site = provider->GetEnvService()->GetSiteTitle();
    auto render = [&ctx](const Value& page) {
      auto rendered = ctx.Render("error", page, "_layout");
      if (rendered) platform::middleware::FinishRepresentation(ctx);
      return rendered;
    };
    if (platform::error::Is(error, interfaces::ErrUnavailable())) {
      ctx.SetStatus(503);
      ctx.SetHeader("Retry-After", std::to_string(kRetryAfterSeconds));
      return render(ErrorPage(503, error, site));
    }
    // Errors of the framework carry their code; every other error is internal.
    const int code = error.Code().value_or(500);
    const std::string& text = error.Text();
    if (!text.empty() && !platform::error::Is(error, interfaces::ErrCancelled())) {
      const std::string& to = provider->GetEnvService()->GetErrorsEmail();
      if (code == 500 && !to.empty()) {
        platform::log::Print(text);
        // Queued for the background sender: the page does not wait for the mail server.
        provider->GetMailQueueService()->Post(to, "AUTO - " + std::string(kSiteDomain) + " error",
                                              text);
      }
    }
    return render(ErrorPage(code, error, site));
  };
}

}  // namespace blog::webapp

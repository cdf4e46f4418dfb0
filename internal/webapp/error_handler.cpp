#include "internal/webapp/error_handler.h"

#include <string>
#include <string_view>
#include <vector>

#include "internal/interfaces/env.h"
#include "internal/interfaces/incidents.h"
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

constexpr std::string_view kNoSpaceText =
    "На сервере базы данных закончилось место на диске, поэтому ничего не сохранено.";

// What the internal-error page adds for a save whose commit the database never confirmed.
constexpr std::string_view kCommitUnknownDetail =
    "База данных не подтвердила сохранение: изменения могли сохраниться, а могли и нет. "
    "Откройте список и проверьте, прежде чем сохранять ещё раз.";

// The page for `code` on the site titled `site`.
Value ErrorPage(int code, const platform::error::Error& error, std::string_view site) {
  if (code == 507) {
    return Value::Map({{"pageTitle", "Нет места на диске"},
                       {"code", 507},
                       {"text", kNoSpaceText},
                       {"headTitle", site},
                       {"head", ErrorHead("Нет места на диске", site)}});
  }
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
  } else if (interfaces::IsCommitUnconfirmed(error)) {
    page.emplace_back("detail", kCommitUnknownDetail);
  }
  return Value::Map(std::move(page));
}

void Report(const interfaces::ServiceProvider& provider, interfaces::Incidents::Kind kind,
            const platform::error::Error& error) {
  if (const auto& incidents = provider.GetIncidents()) incidents->Report(kind, error);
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
    // A database that cannot be reached is busy as far as the visitor can tell; the owner
    // hears of it through the incidents, not once per request.
    // A busy pool (or a busy worker) is no incident: it says nothing of the database itself.
    const bool unreachable =
        platform::error::DetailOf<interfaces::DatabaseUnreachable>(error) != nullptr;
    if (unreachable || platform::error::Is(error, interfaces::ErrUnavailable())) {
      if (unreachable) Report(*provider, interfaces::Incidents::Kind::kUnreachable, error);
      ctx.SetStatus(503);
      ctx.SetHeader("Retry-After", std::to_string(kRetryAfterSeconds));
      return render(ErrorPage(503, error, site));
    }
    if (interfaces::IsDiskFull(error)) {
      Report(*provider, interfaces::Incidents::Kind::kNoSpace, error);
      ctx.SetStatus(507);
      return render(ErrorPage(507, error, site));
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

// The newsletter's pages: the sign-up's answer, the confirmation and the leaving, each a small
// page of template "subscribe" that is made per request and never cached. A link's page only
// shows a button (mail programs and scanners open links on their own); the button's POST does
// what the link is for. The links carry tokens: their pages send no Referer and are no pages
// for search engines.
#include "internal/interfaces/newsletter.h"
#include "internal/interfaces/env.h"
#include "internal/services/env/checks.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/head.h"
#include "internal/services/newsletter/address.h"
#include "platform/http/ctx.h"

namespace blog::services::handler {

using interfaces::Newsletter;
using platform::error::Fail;
using platform::error::Status;
using platform::tmpl::Value;

namespace {

// What one page shows: a heading, a paragraph, and optionally a form with one button that
// posts to `action` (or the sign-up form again, with `email` as typed and an error).
struct NoticePage {
  int status = 200;
  std::string_view heading;
  std::string_view text;
  // The views borrow their text, so a string built for the action has to live until RenderNotice
  // returns.
  std::string_view action{};
  std::string_view button{};
  bool sign_up = false;
  // Owned, unlike the views above, because it is filled from a temporary made by substr.
  std::string email{};
};

constexpr std::string_view kBadLinkHeading = "Ссылка недействительна";

// Each notice goes out through here, so the status, no-store, no-referrer and noindex are set in
// one place; a handler adds only what is its own, such as Retry-After. Empty action and button
// texts are passed to the template as they are.
Status RenderNotice(platform::http::Ctx& ctx, const interfaces::Env& env, const NoticePage& page) {
  ctx.SetStatus(page.status);
  ctx.SetHeader("Cache-Control", "no-store");
  ctx.SetHeader("Referrer-Policy", "no-referrer");
  const std::string& site = env.GetSiteTitle();
  // Canonical is left empty, which means no canonical link and no preview tags, so the address
  // with its token is not repeated in the page's head.
  const Head head{.Title = TitleWithSite(page.heading, site),
                  .Name = std::string(page.heading),
                  .Robots = "noindex"};
  const Value map = Value::Map({
      {"headTitle", site},
      {"headDescription", "подписка на новые статьи блога"},
      {"pageTitle", std::string(page.heading)},
      {"text", std::string(page.text)},
      {"action", std::string(page.action)},
      {"button", std::string(page.button)},
      {"signUp", page.sign_up},
      {"email", page.email},
      {"head", ToValue(head)},
  });
  return ctx.Render("subscribe", map, "_layout");
}

// The shared answer for a confirmation token and an unsubscribe code that the service does not
// accept: a 404 page that points back to the sign-up form.
NoticePage BadLink() {
  return {.status = 404,
          .heading = kBadLinkHeading,
          .text = "Ссылка неверна или устарела. Подписаться можно заново внизу любой страницы."};
}

}  // namespace

platform::http::Handler SubscribeHandler(Provider provider) {
  // Parsed once when the handler is made and copied into the lambda, so a later change of the
  // setting is not seen by this handler.
  const std::vector<std::string> proxies =
      env::checks::Items(provider->GetEnvService()->GetTrustedProxies());
  return [provider, proxies](platform::http::Ctx& ctx) -> Status {
    const interfaces::Env& env = *provider->GetEnvService();
    const std::string email = ctx.FormValue("email");
    const std::string client =
        newsletter::ClientAddress(ctx.PeerAddress(), ctx.Header("X-Forwarded-For"), proxies);
    auto joined = provider->GetNewsletter()->Join(ctx.Context(), email,
                                                  ctx.FormValue(kSubscribeTrap), client);
    // An error here means the call itself failed; an invalid address or too many tries comes back
    // as a value and gets its own page below.
    if (!joined) return Fail(joined.error());
    switch (*joined) {
      case Newsletter::SignUp::kAccepted:
        return RenderNotice(
            ctx, env,
            {.heading = "Проверьте почту",
             .text = "Если адрес верен, на него придёт письмо со ссылкой для подтверждения. "
                     "Письма о новых статьях начнут приходить только после подтверждения."});
      case Newsletter::SignUp::kInvalidAddress:
        // The form returns under the default status 200 with what was typed, cut to 254 bytes: an
        // input of 300 bytes comes back as its first 254.
        return RenderNotice(ctx, env,
                            {.heading = "Подписка на новые статьи",
                             .text = "Адрес почты указан неверно. Проверьте его и попробуйте ещё "
                                     "раз.",
                             .sign_up = true,
                             .email = email.substr(0, 254)});
      case Newsletter::SignUp::kTooMany:
        // 3600 seconds is the hour that the text below names; change both together.
        ctx.SetHeader("Retry-After", "3600");
        return RenderNotice(ctx, env,
                            {.status = 429,
                             .heading = "Слишком много попыток",
                             .text = "С вашего адреса подписывались слишком часто. Попробуйте "
                                     "через час."});
    }
    return Fail("newsletter: an unknown sign-up answer");
  };
}

platform::http::Handler ConfirmSubscriptionHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    const interfaces::Env& env = *provider->GetEnvService();
    const std::string_view token = ctx.Params("token");
    const std::string action = "/subscribe/confirm/" + std::string(token);
    // Opening the link asks CanConfirm and shows the button; Confirm is called for a POST alone.
    if (ctx.Method() != "POST") {
      auto can = provider->GetNewsletter()->CanConfirm(ctx.Context(), token);
      if (!can) return Fail(can.error());
      if (!*can) return RenderNotice(ctx, env, BadLink());
      return RenderNotice(ctx, env,
                          {.heading = "Подтверждение подписки",
                           .text = "Нажмите кнопку, чтобы получать письма о новых статьях.",
                           .action = action,
                           .button = "Подтвердить подписку"});
    }
    auto confirmed = provider->GetNewsletter()->Confirm(ctx.Context(), token);
    if (!confirmed) return Fail(confirmed.error());
    // Checked again, since a token that was good when the button was shown may no longer be good
    // when it is pressed.
    if (!*confirmed) return RenderNotice(ctx, env, BadLink());
    return RenderNotice(ctx, env,
                        {.heading = "Подписка подтверждена",
                         .text = "Спасибо! Письмо придёт, когда выйдет новая статья. "
                                 "Отписаться можно по ссылке в любом письме."});
  };
}

platform::http::Handler UnsubscribeHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    const interfaces::Env& env = *provider->GetEnvService();
    const std::string_view code = ctx.Params("code");
    const bool post = ctx.Method() == "POST";
    // Both calls answer with the same Leaving values, so one chain of checks below serves the POST
    // and the plain visit.
    auto state = post ? provider->GetNewsletter()->Leave(ctx.Context(), code)
                      : provider->GetNewsletter()->LeaveState(ctx.Context(), code);
    if (!state) return Fail(state.error());
    if (*state == Newsletter::Leaving::kBadLink) return RenderNotice(ctx, env, BadLink());
    // A POST that got past the bad-link check shows the farewell whatever the state; a plain visit
    // shows it only for kGone, where a button would have nothing left to do.
    if (post || *state == Newsletter::Leaving::kGone) {
      return RenderNotice(ctx, env,
                          {.heading = "Вы отписались",
                           .text = "Письма о новых статьях больше не придут. Подписаться снова "
                                   "можно внизу любой страницы."});
    }
    // Only a plain visit whose state is neither kBadLink nor kGone comes this far.
    const std::string action = "/unsubscribe/" + std::string(code);
    return RenderNotice(ctx, env,
                        {.heading = "Отписаться от рассылки",
                         .text = "Нажмите кнопку, и письма о новых статьях больше не придут.",
                         .action = action,
                         .button = "Отписаться"});
  };
}

}  // namespace blog::services::handler

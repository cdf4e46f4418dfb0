// The owner's view of the newsletter: the subscribers by state, a search, removal, the CSV
// export, and each announcement's mails and webhook calls by state. Read on every request:
// administration pages are never cached.

#include <string>
#include <vector>

#include "internal/helpers/datetime/datetime.h"
#include "internal/interfaces/outbox_repository.h"
#include "internal/interfaces/subscriber_repository.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/common.h"
#include "internal/services/handler/admin/notice.h"
#include "internal/services/handler/paging.h"
#include "internal/services/handler/query_text.h"
#include "platform/http/ctx.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler::admin {

using platform::error::Fail;
using platform::error::Status;
using platform::tmpl::Value;

namespace {

// Subscribers on one page; also the step of the offset, so the query and the page count must both
// use it.
constexpr std::int64_t kSubscribersPage = 50;
// The limit passed for announcements, which are not paged: the same ones accompany every page of
// subscribers.
constexpr std::int64_t kAnnouncementsShown = 20;

// The wording the page shows for a stored state. A state not listed here is shown under its stored
// name, so a new one still appears.
std::string StateText(std::string_view state) {
  if (state == interfaces::kPending) return "Ждёт подтверждения";
  if (state == interfaces::kConfirmed) return "Подписан";
  if (state == interfaces::kUnsubscribed) return "Отписался";
  if (state == interfaces::kBounced) return "Адрес не принимает почту";
  return std::string(state);
}

// Carries the stored state beside its wording, so the template can test the one and print the
// other. The date is empty for a subscriber with no confirmation time.
Value SubscriberRow(const interfaces::Subscriber& s) {
  return Value::Record({
      {"ID", s.ID},
      {"Email", s.Email},
      {"State", s.State},
      {"StateText", StateText(s.State)},
      {"ConfirmedAt", s.ConfirmedAt ? helpers::datetime::FormatDateStr(*s.ConfirmedAt) : ""},
  });
}

// Mails and webhook calls are counted apart: the fields starting with "Calls" are for the
// webhooks, the others for the mails.
Value AnnouncementRow(const interfaces::AnnouncementCounts& a) {
  return Value::Record({
      {"ArticleID", a.ArticleID},
      {"Title", a.Title},
      {"URL", a.URL},
      {"QueuedAt", helpers::datetime::FormatDateStr(a.QueuedAt)},
      {"Queued", a.Queued},
      {"Sent", a.Sent},
      {"Failed", a.Failed},
      {"Skipped", a.Skipped},
      {"CallsSent", a.CallsSent},
      {"CallsFailed", a.CallsFailed},
      {"CallsQueued", a.CallsQueued},
  });
}

// One CSV field (RFC 4180): quoted when it holds a comma, a quote or a line break; a field
// that a spreadsheet would take for a formula (=, +, -, @ first) is written after a "'".
std::string CSVField(std::string_view text) {
  std::string field;
  // A leading tab or carriage return is marked as well. The mark becomes part of the exported
  // text: an address starting with "+" comes out as "'+...", so a reader that needs the exact
  // address must strip it.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    field += '\'';
  }
  field += text;
  // Runs after the mark is added, so the mark lands inside the quotes: =a,b becomes "'=a,b".
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    // A quote inside a quoted field is doubled: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

// Reads everything the page needs before it renders, so a failed read ends the request with its
// error and not with a half-filled page. A page number that does not parse, or lies past the last
// page, is answered as not found.
platform::http::Handler SubscribersHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    const auto page = RequestedPage(ctx);
    if (!page) return Fail(platform::http::ErrNotFound());
    const std::string query = QueryText(ctx, "q");
    const platform::async::Context context = ctx.Context();
    const auto& subscribers = *provider->GetSubscriberRepository();
    auto counts = subscribers.Counts(context);
    if (!counts) return Fail(counts.error());
    // Pages count from 1, offsets from 0: page 3 skips 100 subscribers and shows the 101st to the
    // 150th.
    auto found = subscribers.Find(context, query, kSubscribersPage, (*page - 1) * kSubscribersPage);
    if (!found) return Fail(found.error());
    const std::int64_t pages = PageCount(found->Total, kSubscribersPage);
    // Can only be checked after the search, because the number of pages depends on how many
    // subscribers match the query.
    if (*page > pages) return Fail(platform::http::ErrNotFound());
    auto announced = provider->GetOutboxRepository()->Announcements(context, kAnnouncementsShown);
    if (!announced) return Fail(announced.error());

    std::vector<Value> rows, announcements;
    rows.reserve(found->Items.size());
    for (const auto& s : found->Items) rows.push_back(SubscriberRow(s));
    announcements.reserve(announced->size());
    for (const auto& a : *announced) announcements.push_back(AnnouncementRow(a));
    // Keeps the search text in every page link, so paging stays within the results. The first page
    // passes an empty number instead of 1.
    const auto url = [&](std::int64_t n) {
      return WithQuery("/admin/subscribers",
                       {{"q", query}, {"page", n > 1 ? std::to_string(n) : ""}});
    };
    ctx.SetHeader("Cache-Control", "no-store");
    // TakeNotice runs while the arguments are built: its cookie header is set before rendering
    // starts, and the early returns above leave a waiting message for the next page.
    return ctx.Render("admin/subscribers",
                      Value::Map({{"counts", Value::Record({{"Pending", counts->Pending},
                                                            {"Confirmed", counts->Confirmed},
                                                            {"Unsubscribed", counts->Unsubscribed},
                                                            {"Bounced", counts->Bounced}})},
                                  {"subscribers", Value::List(std::move(rows))},
                                  {"total", found->Total},
                                  {"query", query},
                                  {"announcements", Value::List(std::move(announcements))},
                                  {"paging", PagingValue(*page, pages, url)},
                                  {"notice", TakeNotice(ctx)},
                                  {"section", "subscribers"}}),
                      kLayout);
  };
}

// Removes the subscriber named by the path. Only a failure of the removal itself is reported.
platform::http::Handler DeleteSubscriberHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    auto id = ParseID(ctx.Params("id"));
    if (!id) return Fail(id.error());
    // One that is gone already is no error: the list shows it is gone.
    auto removed = provider->GetSubscriberRepository()->Remove(ctx.Context(), *id);
    if (!removed) return Fail(removed.error());
    // Leads back to the plain list: the search and page number the owner came from are not kept.
    return ctx.Redirect("/admin/subscribers");
  };
}

// Builds the whole file in memory from every subscriber, whatever search the page had. Headers are
// set only once the read has succeeded, so an error is not offered as a download.
platform::http::Handler ExportSubscribersHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    auto all = provider->GetSubscriberRepository()->All(ctx.Context());
    if (!all) return Fail(all.error());
    // The column order must match the order in which the loop below joins the fields.
    std::string csv = "email,state,confirmed_at,confirmed_how\r\n";
    for (const auto& s : *all) {
      // Writes the stored state, not the page's wording. A subscriber without a confirmation time
      // gets an empty third field, two commas in a row, so the columns stay aligned.
      csv += CSVField(s.Email) + "," + CSVField(s.State) + "," +
             (s.ConfirmedAt ? s.ConfirmedAt->Format() : "") + "," + CSVField(s.ConfirmedHow) +
             "\r\n";
    }
    ctx.SetHeader("Cache-Control", "no-store");
    ctx.SetHeader("Content-Disposition", "attachment; filename=\"subscribers.csv\"");
    return ctx.Send(csv, "text/csv; charset=utf-8");
  };
}

}  // namespace blog::services::handler::admin

// The administration article list: a page of 50 at a time, newest first, filtered by a part
// of the title and by state.

#include <optional>
#include <string>

#include "internal/helpers/datetime/datetime.h"
#include "internal/interfaces/article_repository.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/common.h"
#include "internal/services/handler/admin/notice.h"
#include "internal/services/handler/paging.h"
#include "internal/services/handler/query_text.h"
#include "internal/services/handler/view_values.h"
#include "platform/http/ctx.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler::admin {

using models::ArticleListStatus;
using platform::error::Fail;
using platform::error::Status;
using platform::tmpl::Value;

namespace {

constexpr std::int64_t kPageSize = 50;

struct StatusName {
  std::string_view name;
  ArticleListStatus status;
};
// The names of the filter's states in the query ("status=draft"); "" and "all" are every state.
constexpr StatusName kStatuses[] = {{"", ArticleListStatus::All},
                                    {"all", ArticleListStatus::All},
                                    {"published", ArticleListStatus::Published},
                                    {"scheduled", ArticleListStatus::Scheduled},
                                    {"draft", ArticleListStatus::Drafts}};

std::optional<ArticleListStatus> ParseStatus(std::string_view name) {
  for (const auto& s : kStatuses) {
    if (s.name == name) return s.status;
  }
  return std::nullopt;
}

std::string_view StateOf(const models::ArticleListItem& a) {
  if (!a.IsActive) return "draft";
  return a.Scheduled ? "scheduled" : "published";
}

// The fields of an ArticleDTO (those the list does not read stay empty), then the state
// ("published", "scheduled" or "draft") with the published flag, when a scheduled article
// comes out (Schedule; null for the others), and the tags.
Value Row(models::ArticleListItem& a) {
  std::vector<Value> tags;
  tags.reserve(a.Tags.size());
  for (auto& t : a.Tags) {
    tags.push_back(
        ToValue(dto::TagDTO{.ID = t.ID, .URL = std::move(t.URL), .Tag = std::move(t.Tag)}));
  }
  dto::ArticleDTO view;
  view.ID = a.ID;
  view.URL = std::move(a.URL);
  view.Title = std::move(a.Title);
  view.PublishTime = helpers::datetime::FormatDateStr(a.PublishTime);
  view.Image = a.Image.value_or("");
  return WithFields(ToValue(std::move(view)),
                    {{"IsActive", a.IsActive},
                     {"Status", StateOf(a)},
                     {"Scheduled", a.Scheduled ? Schedule(a.PublishTime) : Value()},
                     {"Tags", Value::List(std::move(tags))}});
}

}  // namespace

platform::http::Handler ArticleHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    const auto page = RequestedPage(ctx);
    const std::string status = ctx.Query("status");
    const auto state = ParseStatus(status);
    if (!page || !state) return Fail(platform::http::ErrNotFound());
    const models::ArticleListFilter filter{.TitleContains = QueryText(ctx, "q"), .Status = *state};
    // Read on every request: the administration pages are never cached.
    auto list = provider->GetArticleRepository()->GetListPage(ctx.Context(), filter,
                                                              (*page - 1) * kPageSize, kPageSize);
    if (!list) return Fail(list.error());
    const std::int64_t pages = PageCount(list->Total, kPageSize);
    if (*page > pages) return Fail(platform::http::ErrNotFound());
    std::vector<Value> rows;
    rows.reserve(list->Items.size());
    for (auto& item : list->Items) rows.push_back(Row(item));
    const std::string shownStatus = status == "all" ? "" : status;
    const auto url = [&](std::int64_t n) {
      return WithQuery("/admin", {{"q", filter.TitleContains},
                                  {"status", shownStatus},
                                  {"page", n > 1 ? std::to_string(n) : ""}});
    };
    return ctx.Render("admin/article",
                      Value::Map({{"articles", Value::List(std::move(rows))},
                                  {"section", "article"},
                                  {"notice", TakeNotice(ctx)},
                                  {"query", filter.TitleContains},
                                  {"status", shownStatus},
                                  {"total", list->Total},
                                  {"paging", PagingValue(*page, pages, url)}}),
                      kLayout);
  };
}

}  // namespace blog::services::handler::admin

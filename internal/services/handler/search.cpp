// /search?q=…: full-text search of the published articles, a page of results at a time. The
// page is made per request and never goes into the page cache (a query is whatever a reader
// types); the search keeps its own answers to repeated queries.
#include <algorithm>

#include "internal/helpers/datetime/datetime.h"
#include "internal/interfaces/env.h"
#include "internal/interfaces/search.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/head.h"
#include "internal/services/handler/paging.h"
#include "internal/services/handler/query_text.h"
#include "internal/services/handler/site.h"
#include "internal/services/handler/view_values.h"
#include "platform/html/escape.h"
#include "platform/http/ctx.h"
#include "platform/xml/xml.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::tmpl::Value;

namespace {

// Characters, not bytes: every byte but UTF-8 continuation bytes starts one.
std::size_t Characters(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The marked text as HTML: its text escaped, its marks as <mark> elements.
Value MarkedHTML(const platform::textsearch::Marked& marked) {
  std::string out;
  std::size_t at = 0;
  for (const auto& [begin, end] : marked.marks) {
    platform::html::AppendEscaped(out, std::string_view(marked.text).substr(at, begin - at));
    out += "<mark>";
    platform::html::AppendEscaped(out, std::string_view(marked.text).substr(begin, end - begin));
    out += "</mark>";
    at = end;
  }
  platform::html::AppendEscaped(out, std::string_view(marked.text).substr(at));
  return Value::HTML(std::move(out));
}

Value Results(const interfaces::SearchAnswer& answer) {
  std::vector<Value> items;
  items.reserve(answer.Results.size());
  for (const auto& r : answer.Results) {
    items.push_back(Value::Record({
        {"ID", r.Article.ID},
        {"URL", r.Article.URL},
        {"Title", r.Article.Title},
        {"TitleHTML", MarkedHTML(r.Title)},
        {"PublishTime", helpers::datetime::FormatDateStr(r.Article.PublishTime)},
        {"PublishDatetime", r.Article.PublishTime.Format()},
        {"Fragment", MarkedHTML(r.Excerpt)},
    }));
  }
  return Value::List(std::move(items));
}

constexpr std::string_view kEmpty = "Введите слова, которые нужно найти.";
constexpr std::string_view kNothing = "Ничего не нашлось. Попробуйте другие слова.";
constexpr std::string_view kTooComplex =
    "Поиск не успел: запрос слишком сложный. Попробуйте меньше слов или другие слова.";
constexpr std::string_view kBusy =
    "Сейчас ищут слишком многие. Попробуйте ещё раз через несколько секунд.";

}  // namespace

platform::http::Handler SearchHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> platform::error::Status {
    const auto page = RequestedPage(ctx);
    if (!page) return Fail(platform::http::ErrNotFound());
    // Bytes that are not UTF-8 and control characters would make the database refuse the
    // query: they are replaced or dropped (as for XML) before anything else.
    const std::string raw = platform::xml::Clean(ctx.Query("q"));
    const std::string query = QueryText(ctx, "q");
    const std::int64_t size = provider->GetEnvService()->GetPageSize();
    const std::int64_t perPage = size > 0 ? std::min(size, kSearchResults) : kSearchResults;
    std::string message, note;
    std::shared_ptr<const interfaces::SearchAnswer> answer;
    if (query.empty()) {
      message = kEmpty;
    } else if (Characters(query) > kMaxSearchQuery) {
      message =
          "Запрос слишком длинный: не больше " + std::to_string(kMaxSearchQuery) + " символов.";
    } else if (auto found =
                   provider->GetSearchService()->Find(ctx.Context(), query, *page, perPage);
               found) {
      answer = std::move(*found);
      if (answer->TermsCut) {
        note = "В запросе больше " + std::to_string(interfaces::kSearchMaxTerms) +
               " слов: искали по первым " + std::to_string(interfaces::kSearchMaxTerms) + ".";
      }
      if (answer->Results.empty()) message = kNothing;
    } else if (found.error() == interfaces::ErrSearchTooComplex()) {
      message = kTooComplex;
    } else if (found.error() == interfaces::ErrSearchBusy()) {
      // For the search alone: every other page is still answered.
      ctx.SetStatus(503);
      ctx.SetHeader("Retry-After", "5");
      message = kBusy;
    } else {
      return Fail(found.error());
    }
    const std::int64_t total = answer ? answer->Total : 0;
    const std::int64_t pages = PageCount(total, perPage);
    // Past the last page of what was found; a search that did not run (a message instead)
    // shows its message on whichever page it was asked for.
    if (answer && *page > pages) return Fail(platform::http::ErrNotFound());
    const auto url = [&](std::int64_t n) {
      return WithQuery("/search", {{"q", query}, {"page", n > 1 ? std::to_string(n) : ""}});
    };
    const std::string own = query.empty() ? "Поиск" : "Поиск: " + query;
    const std::string& site = provider->GetEnvService()->GetSiteTitle();
    const Head head{.Title = TitleWithSite(own, site), .Name = own, .Robots = "noindex"};
    const Value map = Value::Map({
        {"headTitle", site},
        {"headDescription", "поиск по статьям блога"},
        {"pageTitle", "Поиск"},
        {"query", raw},
        {"message", message},
        {"note", note},
        {"total", total},
        {"results", answer ? Results(*answer) : Value::List({})},
        {"pages", WithField(PagingValue(*page, pages, url), "Total", total)},
        {"head", ToValue(head)},
    });
    return ctx.Render("search", map, "_layout");
  };
}

}  // namespace blog::services::handler

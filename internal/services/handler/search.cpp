// /search?q=…: full-text search of the published articles. Answers are made per request and
// never cached (a query is whatever a reader types).
#include "internal/helpers/datetime/datetime.h"
#include "internal/interfaces/env.h"
#include "internal/interfaces/reader_repository.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/head.h"
#include "platform/html/escape.h"
#include "platform/http/ctx.h"
#include "platform/xml/xml.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::tmpl::Value;

namespace {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Characters, not bytes: every byte but UTF-8 continuation bytes starts one.
std::size_t Characters(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

constexpr char kMarkChars[] = {interfaces::kMarkStart, interfaces::kMarkEnd};
constexpr std::string_view kMarks(kMarkChars, sizeof kMarkChars);

// The fragment as HTML: its text escaped, its marks (which the repository guarantees are
// nothing else) as <mark> elements.
Value FragmentHTML(std::string_view fragment) {
  std::string out;
  bool open = false;
  for (std::size_t at; (at = fragment.find_first_of(kMarks)) != std::string_view::npos;) {
    platform::html::AppendEscaped(out, fragment.substr(0, at));
    const bool start = fragment[at] == interfaces::kMarkStart;
    if (start != open) out += start ? "<mark>" : "</mark>";
    open = start;
    fragment.remove_prefix(at + 1);
  }
  platform::html::AppendEscaped(out, fragment);
  if (open) out += "</mark>";
  return Value::HTML(std::move(out));
}

Value Results(const std::vector<interfaces::SearchHit>& hits) {
  std::vector<Value> items;
  items.reserve(hits.size());
  for (const auto& hit : hits) {
    items.push_back(Value::Record({
        {"ID", hit.Article.ID},
        {"URL", hit.Article.URL},
        {"Title", hit.Article.Title},
        {"PublishTime", helpers::datetime::FormatDateStr(hit.Article.PublishTime)},
        {"Fragment", FragmentHTML(hit.Fragment)},
    }));
  }
  return Value::List(std::move(items));
}

}  // namespace

platform::http::Handler SearchHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> platform::error::Status {
    // Bytes that are not UTF-8 and control characters would make the database refuse the
    // query: they are replaced or dropped (as for XML) before anything else.
    const std::string raw = platform::xml::Clean(ctx.Query("q"));
    const std::string query(Trim(raw));
    std::string message;
    Value results = Value::List({});
    if (query.empty()) {
      message = "Введите слова, которые нужно найти.";
    } else if (Characters(query) > kMaxSearchQuery) {
      message =
          "Запрос слишком длинный: не больше " + std::to_string(kMaxSearchQuery) + " символов.";
    } else {
      auto hits = provider->GetReaderRepository()->Search(ctx.Context(), query, kSearchResults);
      if (!hits) return Fail(hits.error());
      if (hits->empty()) message = "Ничего не нашлось. Попробуйте другие слова.";
      results = Results(*hits);
    }
    const std::string own = query.empty() ? "Поиск" : "Поиск: " + query;
    const std::string& site = provider->GetEnvService()->GetSiteTitle();
    const Head head{.Title = TitleWithSite(own, site), .Name = own, .Robots = "noindex"};
    const Value map = Value::Map({
        {"headTitle", site},
        {"headDescription", "поиск по статьям блога"},
        {"pageTitle", "Поиск"},
        {"query", raw},
        {"message", message},
        {"results", std::move(results)},
        {"head", ToValue(head)},
    });
    return ctx.Render("search", map, "_layout");
  };
}

}  // namespace blog::services::handler

// The administration article list.

#include "internal/mapper/article/article.h"
#include "internal/interfaces/article_repository.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/common.h"
#include "internal/services/handler/admin/notice.h"
#include "internal/services/handler/view_values.h"
#include "platform/http/ctx.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler::admin {

using platform::error::Fail;
using platform::error::Status;
using platform::tmpl::Value;

platform::http::Handler ArticleHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    // Read on every request: the administration pages are never cached.
    auto articles = provider->GetArticleRepository()->GetAll(ctx.Context());
    if (!articles) return Fail(articles.error());
    // The view records leave the published flag out; the list shows it beside each row, and
    // for an article still to come, when it comes out.
    const auto views = mapper::article::ConvertArticleModelsToDTO(*articles);
    const platform::time::Time now = platform::time::Now();
    std::vector<Value> rows;
    rows.reserve(views.size());
    for (std::size_t i = 0; i < views.size(); ++i) {
      const models::Article& article = (*articles)[i];
      Value row = WithField(ToValue(views[i]), "IsActive", article.IsActive);
      rows.push_back(WithField(row, "Scheduled", Schedule(article, now)));
    }
    return ctx.Render("admin/article",
                      Value::Map({{"articles", Value::List(std::move(rows))},
                                  {"section", "article"},
                                  {"notice", TakeNotice(ctx)}}),
                      kLayout);
  };
}

}  // namespace blog::services::handler::admin

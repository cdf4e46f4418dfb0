// The confirmation page and the deletion of one article with its tag links.

#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/article_tag_repository.h"
#include "internal/interfaces/cache.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/common.h"
#include "internal/services/handler/admin/notice.h"
#include "platform/http/ctx.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler::admin {

using platform::error::Fail;
using platform::error::Status;
using platform::tmpl::Value;

platform::http::Handler DeleteArticleHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    auto id = ParseID(ctx.Params("id"));
    if (!id) return Fail(id.error());
    const platform::async::Context context = ctx.Context();
    // A missing article is the database client's no-row error, passed on as it came.
    auto article = provider->GetArticleRepository()->GetByID(context, *id);
    if (!article) return Fail(article.error());

    if (ctx.Method() == "POST") {
      // Links first: a failure between the two statements leaves the article without links
      // rather than links naming a removed article.
      if (auto st = provider->GetArticleTagRepository()->DeleteByArticleID(context, *id); !st) {
        return st;
      }
      if (auto st = provider->GetArticleRepository()->Delete(context, *id); !st) return st;
      provider->GetCacheService()->FlushAll();
      SetNotice(ctx, Notice::kArticleDeleted, article->Title);
      return ctx.Redirect("/admin");
    }
    return ctx.Render("admin/article_delete",
                      Value::Map({{"article", article->Title}, {"section", "article"}}), kLayout);
  };
}

}  // namespace blog::services::handler::admin

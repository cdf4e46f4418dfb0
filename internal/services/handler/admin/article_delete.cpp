// The confirmation page and the deletion of one article with its tag links.

#include "internal/interfaces/article_repository.h"
#include "internal/services/editor/editor.h"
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
    // A missing article is the repository's not-found error, passed on as it came.
    auto article = provider->GetArticleRepository()->GetByID(context, *id);
    if (!article) return Fail(article.error());

    if (ctx.Method() == "POST") {
      if (auto st = editor::DeleteArticle(*provider, context, *id); !st) return st;
      SetNotice(ctx, Notice::kArticleDeleted, article->Title);
      return ctx.Redirect("/admin");
    }
    return ctx.Render("admin/article_delete",
                      Value::Map({{"article", article->Title}, {"section", "article"}}), kLayout);
  };
}

}  // namespace blog::services::handler::admin

// The owner's look at any article, published or not, as readers would see its page.

#include "internal/interfaces/article_repository.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/common.h"
#include "internal/services/handler/article_page.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/origin.h"
#include "platform/http/ctx.h"

namespace blog::services::handler::admin {

using platform::error::Fail;
using platform::error::Status;

platform::http::Handler PreviewArticleHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    auto id = ParseID(ctx.Params("id"));
    if (!id) return Fail(id.error());
    auto origin = RequestOrigin(ctx, *provider->GetEnvService());
    if (!origin) return Fail(origin.error());
    auto article = provider->GetArticleRepository()->GetByID(ctx.Context(), *id);
    if (!article) return Fail(NotFoundAs404(article.error()));
    auto page = BuildArticleMap(*provider, ctx.Context(), *article, *origin, true);
    if (!page) return Fail(page.error());
    // A draft must not linger in any cache or index: read fresh on every request.
    ctx.SetHeader("Cache-Control", "no-store");
    ctx.SetHeader("X-Robots-Tag", "noindex, nofollow");
    return ctx.Render("article", *page, "_layout");
  };
}

}  // namespace blog::services::handler::admin

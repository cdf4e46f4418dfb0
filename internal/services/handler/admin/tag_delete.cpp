// The confirmation page and the deletion of one tag.

#include "internal/interfaces/tag_repository.h"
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

platform::http::Handler DeleteTagHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    auto id = ParseID(ctx.Params("id"));
    if (!id) return Fail(id.error());
    const platform::async::Context context = ctx.Context();
    const auto& tags = provider->GetTagRepository();
    // A missing tag is the repository's not-found error, passed on as it came.
    auto tag = tags->GetByID(context, *id);
    if (!tag) return Fail(tag.error());
    // Asked for every method: the page shows it, and a failure ends any request alike.
    auto used = tags->IsUsed(context, *id);
    if (!used) return Fail(used.error());

    if (ctx.Method() == "POST") {
      // The tag row alone; whether links that still name it may stay is the schema's call.
      if (auto st = editor::DeleteTag(*provider, context, *id); !st) return st;
      SetNotice(ctx, Notice::kTagDeleted, tag->Tag);
      return ctx.Redirect("/admin/tag");
    }
    return ctx.Render("admin/tag_delete",
                      Value::Map({{"tag", tag->Tag}, {"used", *used}, {"section", "tag"}}),
                      kLayout);
  };
}

}  // namespace blog::services::handler::admin

// The administration tag list.

#include "internal/mapper/tag/tag.h"
#include "internal/interfaces/tag_repository.h"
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

platform::http::Handler TagHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    // Read before the notice is taken, so a failed read returns with the cookie untouched and the
    // message can still appear on the next page that loads within its minute.
    auto tags = provider->GetTagRepository()->GetAll(ctx.Context());
    if (!tags) return Fail(tags.error());
    // The map is complete before Render is called, so the header that removes the notice cookie is
    // set ahead of the rendering.
    return ctx.Render("admin/tag",
                      Value::Map({
                          {"tags", ToList(mapper::tag::ConvertTagModelsToDTO(*tags))},
                          {"section", "tag"},
                          {"notice", TakeNotice(ctx)},
                      }),
                      kLayout);
  };
}

}  // namespace blog::services::handler::admin

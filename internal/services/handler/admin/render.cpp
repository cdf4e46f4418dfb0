// The editor's preview: the body as the save pipeline makes it, nothing stored.

#include <boost/json.hpp>

#include <span>
#include <string>

#include "internal/helpers/reading/reading.h"
#include "internal/interfaces/body_pipeline.h"
#include "internal/models/article_source.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/article_form.h"
#include "internal/services/handler/admin/common.h"
#include "platform/http/ctx.h"
#include "platform/record/fields.h"

namespace blog::services::handler::admin {

using platform::error::Fail;
using platform::error::Status;

namespace {

// The fields of the editor's form that the preview reads.
struct BodyForm {
  std::string Format;
  std::string Text;

  // Read by the record's binding (R::kName), which clang does not see from here.
  [[maybe_unused]] static constexpr std::string_view kName = "BodyForm";
  static std::span<const platform::record::Field<BodyForm>> Fields() {
    using F = platform::record::Field<BodyForm>;
    static const F kFields[] = {
        {"Format", "format", "", &BodyForm::Format},
        {"Text", "text", "", &BodyForm::Text},
    };
    return kFields;
  }
};

Status AnswerJSON(platform::http::Ctx& ctx, const boost::json::object& answer) {
  return ctx.Send(boost::json::serialize(answer), "application/json");
}

}  // namespace

platform::http::Handler RenderBodyHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    BodyForm form;
    if (auto st = ctx.BodyParser(form); !st) return Fail(st.error());
    const auto format =
        form.Format.empty() ? models::SourceFormat::kHTML : models::ParseFormat(form.Format);
    if (!format) {
      ctx.SetStatus(400);
      return AnswerJSON(ctx, {{"error", kFormatMessage}});
    }
    auto html = provider->GetBodyPipeline()->Render(ctx.Context(), {*format, WithLF(form.Text)});
    if (!html) return Fail(html.error());
    const std::size_t words = helpers::reading::CountWords(*html);
    return AnswerJSON(
        ctx,
        {{"html", *html}, {"words", words}, {"readingTime", helpers::reading::ReadingTime(words)}});
  };
}

}  // namespace blog::services::handler::admin

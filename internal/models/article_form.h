#pragma once
// The article editor's form. Fields() declares, for the body decoder and the validator, each
// field's name, posted form name and rule text. ID and ActiveTags are never filled from a
// posted form: the editor sets them itself.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/record/fields.h"
#include "platform/time/time.h"

namespace blog::models {

struct ArticleForm {
  std::int64_t ID = 0;
  std::string Title;
  std::string Image;
  std::string URL;
  std::string Text;
  std::string PreviewText;
  std::string MetaKeywords;
  std::string MetaDescription;
  std::string Format;  // the body's source format: "markdown", "html"; empty (not posted): html
  bool IsActive = false;
  platform::time::Time PublishTime;         // zero when not posted
  std::vector<std::string> Tags;            // every posted "tag" value, in posted order
  std::map<std::int64_t, bool> ActiveTags;  // tag ids whose boxes show ticked, each -> true

  static constexpr std::string_view kName = "ArticleForm";

  static std::span<const platform::record::Field<ArticleForm>> Fields() {
    using F = platform::record::Field<ArticleForm>;
    static const F kFields[] = {
        {"ID", "", "", &ArticleForm::ID},
        {"Title", "title", "required,max=255", &ArticleForm::Title},
        {"Image", "image", "uri,max=255", &ArticleForm::Image},
        {"URL", "url", "required,max=255", &ArticleForm::URL},
        {"Text", "text", "required", &ArticleForm::Text},
        {"PreviewText", "preview_text", "max=255", &ArticleForm::PreviewText},
        {"MetaKeywords", "meta_keywords", "max=255", &ArticleForm::MetaKeywords},
        {"MetaDescription", "meta_description", "max=255", &ArticleForm::MetaDescription},
        {"Format", "format", "", &ArticleForm::Format},
        {"IsActive", "is_active", "", &ArticleForm::IsActive},
        {"PublishTime", "publish_time", "required", &ArticleForm::PublishTime},
        {"Tags", "tag", "", &ArticleForm::Tags},
    };
    return kFields;
  }
};

}  // namespace blog::models

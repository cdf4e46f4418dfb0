#pragma once
// View records of articles: flat numbers and texts for the templates. Absent nullable texts
// arrive as empty texts; PublishTime is the Russian date text (helpers/datetime), and a
// preview's PublishDatetime the same instant as RFC 3339 text, for <time datetime>.
// Fields() names every field for code that reads records by field name.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/record/fields.h"

namespace blog::dto {

struct ArticleDTO {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PublishTime;
  std::string Text;
  std::string Image;
  std::string MetaKeywords;
  std::string MetaDescription;

  static constexpr std::string_view kName = "ArticleDTO";

  static std::span<const platform::record::Field<ArticleDTO>> Fields() {
    using F = platform::record::Field<ArticleDTO>;
    static const F kFields[] = {
        {"ID", "", "", &ArticleDTO::ID},
        {"URL", "", "", &ArticleDTO::URL},
        {"Title", "", "", &ArticleDTO::Title},
        {"PublishTime", "", "", &ArticleDTO::PublishTime},
        {"Text", "", "", &ArticleDTO::Text},
        {"Image", "", "", &ArticleDTO::Image},
        {"MetaKeywords", "", "", &ArticleDTO::MetaKeywords},
        {"MetaDescription", "", "", &ArticleDTO::MetaDescription},
    };
    return kFields;
  }
};

struct ArticlePreviewDTO {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PublishTime;
  std::string PreviewText;
  std::string Image;
  std::string PublishDatetime;

  static constexpr std::string_view kName = "ArticlePreviewDTO";

  static std::span<const platform::record::Field<ArticlePreviewDTO>> Fields() {
    using F = platform::record::Field<ArticlePreviewDTO>;
    static const F kFields[] = {
        {"ID", "", "", &ArticlePreviewDTO::ID},
        {"URL", "", "", &ArticlePreviewDTO::URL},
        {"Title", "", "", &ArticlePreviewDTO::Title},
        {"PublishTime", "", "", &ArticlePreviewDTO::PublishTime},
        {"PreviewText", "", "", &ArticlePreviewDTO::PreviewText},
        {"Image", "", "", &ArticlePreviewDTO::Image},
        {"PublishDatetime", "", "", &ArticlePreviewDTO::PublishDatetime},
    };
    return kFields;
  }
};

}  // namespace blog::dto

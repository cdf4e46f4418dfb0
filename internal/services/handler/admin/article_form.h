#pragma once
// The article editor's form: a post decoded and checked into what a save needs, and the form
// of a stored article. Internal to this module.

#include <cstdint>
#include <optional>
#include <vector>

#include "internal/helpers/validate/validate.h"
#include "internal/interfaces/service_provider.h"
#include "internal/models/article.h"
#include "internal/models/article_form.h"
#include "internal/models/article_source.h"
#include "internal/models/tag.h"
#include "internal/services/handler/admin/common.h"
#include "platform/error/error.h"
#include "platform/http/ctx.h"

namespace blog::services::handler::admin {

inline constexpr std::string_view kURLTaken = "Статья с данным URL уже существует";
inline constexpr std::string_view kURLKey = "ArticleForm.URL";
// Above the form, when a chosen tag was deleted while the editor was open.
inline constexpr std::string_view kTagGoneMessage =
    "Статья не сохранена: один из выбранных тегов удалён, пока редактор был открыт. Проверьте "
    "теги и сохраните ещё раз.";
inline constexpr std::string_view kFormatMessage = "Формат текста должен быть markdown или html";

// A decoded and checked post.
struct PostedArticle {
  helpers::validate::Messages messages;  // empty: the form may be stored
  std::vector<std::int64_t> tag_ids;     // posted order, repeats kept
  models::Source source;                 // the body as written, in its format
};

// Decodes the body into `form`, checks it, refuses a URL that an article other than `own_id`
// holds (none: every stored article is another), and parses the tag choices into ids and
// into form.ActiveTags. The URL lookup's errors are not looked at: they count as a free URL.
//  - the text's line breaks are LF, whatever was posted (WithLF);
//  - `format` absent or empty is "html" (form.Format says so afterwards); any other value than
//    "markdown" or "html" is a message under "ArticleForm.Format".
//  - `publish_time` that is empty or not RFC 3339 text is a message under
//    "ArticleForm.PublishTime" (every other field decoded as posted), not an error.
// Errors: the body's other decoding errors, a malformed rule text, the first tag value that is
// not a decimal integer. Nothing is written.
platform::error::Result<PostedArticle> DecodeArticleForm(
    platform::http::Ctx& ctx, const FormChecker& checker,
    const interfaces::ServiceProvider& provider, models::ArticleForm& form,
    std::optional<std::int64_t> own_id);

// The form of a stored article with its tags, its body as the owner wrote it: the stored
// source, or for an article without one its text as HTML. Errors: the source's read.
platform::error::Result<models::ArticleForm> StoredArticleForm(
    const interfaces::ServiceProvider& provider, const platform::async::Context& ctx,
    const models::Article& article, const std::vector<models::Tag>& tags);

}  // namespace blog::services::handler::admin

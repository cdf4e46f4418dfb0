#pragma once
// Conversions between stored article records, the article form and article view records.
// Pure functions: none fails, none changes its input, every result is a new value owned by
// the caller. Absent nullable texts read as empty texts; dates become FormatDateStr text.

#include <span>
#include <vector>

#include "internal/dto/article_dto.h"
#include "internal/models/article.h"
#include "internal/models/article_form.h"
#include "internal/models/tag.h"

namespace blog::mapper::article {

// ID, URL, Title, Text copied; Image, MetaKeywords, MetaDescription as texts; PublishTime
// as the Russian date at the value's own offset. PreviewText and IsActive are dropped.
dto::ArticleDTO ConvertArticleModelToDTO(const models::Article& article);
// The same, taking the texts over from `article` instead of copying them (for a record that is
// read once and then dropped, such as a page's article).
dto::ArticleDTO ConvertArticleModelToDTO(models::Article&& article);
// One ArticleDTO per article, in input order.
std::vector<dto::ArticleDTO> ConvertArticleModelsToDTO(std::span<const models::Article> articles);
// ID, URL, Title copied; PreviewText, Image as texts; PublishTime as the Russian date.
std::vector<dto::ArticlePreviewDTO> ConvertArticlePreviewModelsToDTO(
    std::span<const models::ArticlePreview> previews);
// The same, taking the texts over from `previews`.
std::vector<dto::ArticlePreviewDTO> ConvertArticlePreviewModelsToDTO(
    std::vector<models::ArticlePreview>&& previews);
// ID, URL, Title, PublishTime, Text, IsActive copied; an empty PreviewText, Image,
// MetaKeywords or MetaDescription becomes absent (NULL), any other text present as it is
// (blanks included). Tags and ActiveTags are not carried.
models::Article ConvertArticleFormToModel(const models::ArticleForm& form);
// ID, URL, Title, PublishTime, Text, IsActive copied; the nullable texts as texts;
// ActiveTags maps every tag's ID to true; Tags stays empty.
models::ArticleForm ConvertArticleModelToForm(const models::Article& article,
                                              std::span<const models::Tag> tags);

}  // namespace blog::mapper::article

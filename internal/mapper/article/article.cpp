/*
 * Copies article records field by field between their stored, form and view shapes, holding no
 * state. Two templates do the view conversions, so the public overloads differ only in whether
 * they hand over a const reference or an rvalue, and the list versions run the same conversion per
 * element. Going out, TextOf reads absent texts as empty; coming back, NullIfEmpty turns empty
 * into absent, so a stored empty text returns as NULL after a trip through the form.
 */
#include "internal/mapper/article/article.h"

#include "internal/helpers/datetime/datetime.h"

namespace blog::mapper::article {

using helpers::datetime::FormatDateStr;

namespace {

std::string TextOf(const models::NullString& s) {
  return s.value_or(std::string());
}

models::NullString NullIfEmpty(const std::string& s) {
  return s.empty() ? models::NullString() : models::NullString(s);
}

// Picked when the record is forwarded as an rvalue. The string is moved out, but the optional
// still counts as present, holding a moved-from text.
std::string TextOf(models::NullString&& s) {
  return s ? std::move(*s) : std::string();
}

// One conversion for copies and moves: `A` is a const or an rvalue reference to the record,
// and each text is copied or taken over accordingly.
// Each line forwards a different member of the record: none is used after it was moved.
// NOLINTBEGIN(bugprone-use-after-move)
template <typename A>
dto::ArticleDTO ArticleDTOOf(A&& a) {
  dto::ArticleDTO d;
  d.ID = a.ID;
  d.URL = std::forward<A>(a).URL;
  d.Title = std::forward<A>(a).Title;
  d.PublishTime = FormatDateStr(a.PublishTime);
  d.Text = std::forward<A>(a).Text;
  d.Image = TextOf(std::forward<A>(a).Image);
  d.MetaKeywords = TextOf(std::forward<A>(a).MetaKeywords);
  d.MetaDescription = TextOf(std::forward<A>(a).MetaDescription);
  return d;
}

template <typename P>
dto::ArticlePreviewDTO PreviewDTOOf(P&& p) {
  dto::ArticlePreviewDTO d;
  d.ID = p.ID;
  d.URL = std::forward<P>(p).URL;
  d.Title = std::forward<P>(p).Title;
  d.PublishTime = FormatDateStr(p.PublishTime);
  d.PreviewText = TextOf(std::forward<P>(p).PreviewText);
  d.Image = TextOf(std::forward<P>(p).Image);
  // The machine-readable twin of PublishTime: "2024-05-09T10:00:00+03:00" beside "9 мая 2024".
  d.PublishDatetime = p.PublishTime.Format();
  return d;
}
// NOLINTEND(bugprone-use-after-move)

}  // namespace

dto::ArticleDTO ConvertArticleModelToDTO(const models::Article& a) {
  return ArticleDTOOf(a);
}

dto::ArticleDTO ConvertArticleModelToDTO(models::Article&& a) {
  // A named rvalue reference is an lvalue: without std::move the template would copy every text.
  return ArticleDTOOf(std::move(a));
}

std::vector<dto::ArticleDTO> ConvertArticleModelsToDTO(std::span<const models::Article> articles) {
  std::vector<dto::ArticleDTO> out;
  out.reserve(articles.size());
  for (const auto& a : articles) out.push_back(ConvertArticleModelToDTO(a));
  return out;
}

std::vector<dto::ArticlePreviewDTO> ConvertArticlePreviewModelsToDTO(
    std::span<const models::ArticlePreview> previews) {
  std::vector<dto::ArticlePreviewDTO> out;
  out.reserve(previews.size());
  for (const auto& p : previews) out.push_back(PreviewDTOOf(p));
  return out;
}

std::vector<dto::ArticlePreviewDTO> ConvertArticlePreviewModelsToDTO(
    std::vector<models::ArticlePreview>&& previews) {
  std::vector<dto::ArticlePreviewDTO> out;
  out.reserve(previews.size());
  // The elements are lvalues even in a vector passed as an rvalue, so each needs its own
  // std::move.
  for (auto& p : previews) out.push_back(PreviewDTOOf(std::move(p)));
  return out;
}

// UpdateTime keeps its zero value, since saves set it themselves; the form's Format is not carried
// either.
models::Article ConvertArticleFormToModel(const models::ArticleForm& f) {
  models::Article a;
  a.ID = f.ID;
  a.URL = f.URL;
  a.Title = f.Title;
  a.PublishTime = f.PublishTime;
  a.Text = f.Text;
  a.PreviewText = NullIfEmpty(f.PreviewText);
  a.IsActive = f.IsActive;
  a.Image = NullIfEmpty(f.Image);
  a.MetaKeywords = NullIfEmpty(f.MetaKeywords);
  a.MetaDescription = NullIfEmpty(f.MetaDescription);
  return a;
}

models::ArticleForm ConvertArticleModelToForm(const models::Article& a,
                                              std::span<const models::Tag> tags) {
  models::ArticleForm f;
  f.ID = a.ID;
  f.Title = a.Title;
  f.Image = TextOf(a.Image);
  f.URL = a.URL;
  f.Text = a.Text;
  f.PreviewText = TextOf(a.PreviewText);
  f.MetaKeywords = TextOf(a.MetaKeywords);
  f.MetaDescription = TextOf(a.MetaDescription);
  f.IsActive = a.IsActive;
  f.PublishTime = a.PublishTime;
  // A tag listed twice still gives one entry, and a tag not listed has no key at all, rather than
  // false.
  for (const auto& t : tags) f.ActiveTags[t.ID] = true;
  return f;
}

}  // namespace blog::mapper::article

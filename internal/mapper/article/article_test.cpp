/*
 * Checks the article conversions on fixed records: stored to view by copy and by move, lists, and
 * the form in both directions. Most cases start from Full and change only the fields they are
 * about. The publish times carry offsets that put them on another calendar day than UTC would, so
 * a lost offset shows up as a wrong date.
 */
#include "internal/mapper/article/article.h"

#include <gtest/gtest.h>

namespace blog::mapper::article {
namespace {

using models::NullString;

// A malformed literal fails the test without stopping it: the zero time is returned, so that an
// empty result is never dereferenced.
platform::time::Time At(const char* rfc3339) {
  auto t = platform::time::ParseRFC3339(rfc3339);
  EXPECT_TRUE(t) << rfc3339;
  return t ? *t : platform::time::Time();
}

models::Article Full() {
  models::Article a;
  a.ID = 42;
  a.URL = "first-post";
  a.Title = "Первая запись";
  // In UTC this is already 00:30 on 1 January 2024, so formatting at the wrong offset would change
  // the day, the month and the year.
  a.PublishTime = At("2023-12-31T23:30:00-01:00");
  a.Text = "<p>Текст</p>";
  a.PreviewText = "Коротко";
  a.IsActive = true;
  a.Image = "/img/1.png";
  a.MetaKeywords = "блог, запись";
  a.MetaDescription = "Описание";
  return a;
}

// From a record kept (copied) and from one handed over (its texts taken): the same record.
TEST(ConvertArticleModelToDTO, CopiesFieldByField) {
  const models::Article kept = Full();
  // The const record selects the copying overload and the temporary the moving one; the same
  // expectations then run on both results.
  for (const auto& d : {ConvertArticleModelToDTO(kept), ConvertArticleModelToDTO(Full())}) {
    EXPECT_EQ(d.ID, 42);
    EXPECT_EQ(d.URL, "first-post");
    EXPECT_EQ(d.Title, "Первая запись");
    EXPECT_EQ(d.PublishTime, "31 декабря 2023");  // the value's own offset, not UTC
    EXPECT_EQ(d.Text, "<p>Текст</p>");
    EXPECT_EQ(d.Image, "/img/1.png");
    EXPECT_EQ(d.MetaKeywords, "блог, запись");
    EXPECT_EQ(d.MetaDescription, "Описание");
  }
  EXPECT_EQ(kept.Text, "<p>Текст</p>");  // a kept record is left as it was
}

TEST(ConvertArticleModelToDTO, AbsentTextsBecomeEmpty) {
  models::Article a = Full();
  a.PreviewText = a.Image = a.MetaKeywords = a.MetaDescription = std::nullopt;
  const auto d = ConvertArticleModelToDTO(a);
  EXPECT_EQ(d.Image, "");
  EXPECT_EQ(d.MetaKeywords, "");
  EXPECT_EQ(d.MetaDescription, "");
  // Initialized by position: PreviewText and Image have the same type, so swapping them would
  // still compile.
  const models::ArticlePreview p{a.ID, a.URL, a.Title, a.PublishTime, a.PreviewText, a.Image};
  const auto pd = ConvertArticlePreviewModelsToDTO(std::span(&p, 1));
  // ASSERT rather than EXPECT, because the indexing below would run out of range on an empty
  // result.
  ASSERT_EQ(pd.size(), 1u);
  EXPECT_EQ(pd[0].PreviewText, "");
  EXPECT_EQ(pd[0].Image, "");
}

TEST(ConvertLists, KeepOrderAndLength) {
  models::Article second = Full();
  second.ID = 7;
  // 21:30 on 29 February in UTC, so the expected "1 марта" holds only at +03:00.
  second.PublishTime = At("2024-03-01T00:30:00+03:00");
  const std::vector<models::Article> articles{Full(), second};
  const auto dtos = ConvertArticleModelsToDTO(articles);
  ASSERT_EQ(dtos.size(), 2u);
  EXPECT_EQ(dtos[0].ID, 42);
  EXPECT_EQ(dtos[1].ID, 7);
  EXPECT_EQ(dtos[1].PublishTime, "1 марта 2024");

  const std::vector<models::ArticlePreview> previews{
      {1, "a", "A", At("2024-01-01T00:00:00Z"), "pa", "ia"},
      {2, "b", "B", At("2024-05-09T10:00:00+03:00"), std::nullopt, "ib"}};
  // A const vector cannot bind to the rvalue overload, so this goes through the span one and
  // copies.
  const auto pd = ConvertArticlePreviewModelsToDTO(previews);
  ASSERT_EQ(pd.size(), 2u);
  EXPECT_EQ(pd[0].ID, 1);
  EXPECT_EQ(pd[0].URL, "a");
  EXPECT_EQ(pd[0].Title, "A");
  EXPECT_EQ(pd[0].PublishTime, "1 января 2024");
  EXPECT_EQ(pd[0].PreviewText, "pa");
  EXPECT_EQ(pd[0].Image, "ia");
  EXPECT_EQ(pd[1].PublishTime, "9 мая 2024");
  // The same instants for <time datetime>, at the offsets they were read with.
  EXPECT_EQ(pd[0].PublishDatetime, "2024-01-01T00:00:00Z");
  EXPECT_EQ(pd[1].PublishDatetime, "2024-05-09T10:00:00+03:00");

  EXPECT_TRUE(ConvertArticleModelsToDTO({}).empty());
  // The argument types are spelled out because a bare {} would fit both the span and the vector
  // overload and be ambiguous.
  EXPECT_TRUE(ConvertArticlePreviewModelsToDTO(std::span<const models::ArticlePreview>()).empty());
  EXPECT_TRUE(ConvertArticlePreviewModelsToDTO(std::vector<models::ArticlePreview>()).empty());
}

TEST(ConvertArticleFormToModel, EmptyTextsBecomeAbsentOthersStayAsWritten) {
  struct Case {
    std::string in;
    NullString want;
  };
  // Only the zero-length text becomes absent; a single blank and the blanks around "x" must
  // survive untrimmed.
  const Case cases[] = {{"", std::nullopt}, {" ", " "}, {"  x  ", "  x  "}, {"текст", "текст"}};
  for (const auto& c : cases) {
    models::ArticleForm f;
    f.PreviewText = f.Image = f.MetaKeywords = f.MetaDescription = c.in;
    const auto a = ConvertArticleFormToModel(f);
    // The quotes in the message make a blank input visible when a case fails.
    EXPECT_EQ(a.PreviewText, c.want) << '"' << c.in << '"';
    EXPECT_EQ(a.Image, c.want);
    EXPECT_EQ(a.MetaKeywords, c.want);
    EXPECT_EQ(a.MetaDescription, c.want);
  }
}

TEST(ConvertArticleFormToModel, CopiesTheRest) {
  models::ArticleForm f;
  f.ID = 9;
  f.Title = "T";
  f.URL = "u";
  f.Text = "body";
  f.IsActive = true;
  f.PublishTime = At("2024-03-01T00:30:00+03:00");
  // Article has no field for either tag list; they are filled to show that the other fields
  // convert the same with them present.
  f.Tags = {"3", "7"};
  f.ActiveTags = {{3, true}};
  const auto a = ConvertArticleFormToModel(f);
  EXPECT_EQ(a.ID, 9);
  EXPECT_EQ(a.Title, "T");
  EXPECT_EQ(a.URL, "u");
  EXPECT_EQ(a.Text, "body");
  EXPECT_TRUE(a.IsActive);
  EXPECT_EQ(a.PublishTime, f.PublishTime);
  // The offset is checked on its own, as the date shown to readers depends on it: +03:00 is 10800
  // seconds.
  EXPECT_EQ(a.PublishTime.offset_seconds(), 3 * 3600);
}

TEST(ConvertArticleModelToForm, CopiesAndTicksTheTags) {
  const std::vector<models::Tag> tags{{3, "Три", "three"}, {7, "Семь", "seven"}};
  models::Article a = Full();
  // One absent text among present ones, so a single conversion covers both outcomes.
  a.PreviewText = std::nullopt;
  const auto f = ConvertArticleModelToForm(a, tags);
  EXPECT_EQ(f.ID, 42);
  EXPECT_EQ(f.URL, "first-post");
  EXPECT_EQ(f.Title, "Первая запись");
  EXPECT_EQ(f.PublishTime.Format(), "2023-12-31T23:30:00-01:00");
  EXPECT_EQ(f.Text, "<p>Текст</p>");
  EXPECT_TRUE(f.IsActive);
  EXPECT_EQ(f.PreviewText, "");
  EXPECT_EQ(f.Image, "/img/1.png");
  EXPECT_EQ(f.MetaKeywords, "блог, запись");
  EXPECT_EQ(f.MetaDescription, "Описание");
  // Compares the whole map, so an extra key or a false value would fail too.
  EXPECT_EQ(f.ActiveTags, (std::map<std::int64_t, bool>{{3, true}, {7, true}}));
  EXPECT_TRUE(f.Tags.empty());
  EXPECT_TRUE(ConvertArticleModelToForm(a, {}).ActiveTags.empty());
}

}  // namespace
}  // namespace blog::mapper::article

#include "internal/services/handler/row_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/mapper/article/article.h"
#include "internal/mapper/tag/tag.h"
#include "internal/services/handler/view_values.h"

namespace {

using blog::models::Article;
using blog::models::ArticlePreview;
using blog::models::ViewOf;
using platform::tmpl::TextArena;
using platform::tmpl::Value;

platform::time::Time At(const char* rfc3339) {
  auto t = platform::time::ParseRFC3339(rfc3339);
  EXPECT_TRUE(t) << rfc3339;
  return t ? *t : platform::time::Time();
}

// Two records are the same template value: the same names in the same order, each field of
// the same kind with the same text or number.
void ExpectSameRecord(const Value& got, const Value& want) {
  ASSERT_EQ(got.kind(), Value::Kind::kRecord);
  ASSERT_EQ(got.Entries().size(), want.Entries().size());
  for (std::size_t i = 0; i < want.Entries().size(); ++i) {
    const auto& [name, value] = want.Entries()[i];
    SCOPED_TRACE(name);
    EXPECT_EQ(got.Entries()[i].first, name);
    EXPECT_EQ(got.Entries()[i].second.kind(), value.kind());
    EXPECT_EQ(got.Entries()[i].second.Print(), value.Print());
    EXPECT_EQ(got.Entries()[i].second.TextFacts(), value.TextFacts());
  }
}

// The records made from rows' views are the ones the mapper's view records give, for texts
// present, empty and absent (NULL), dates at other offsets and years before 1000.
TEST(RowValues, SameRecordsAsTheMappersViewRecords) {
  Article full;
  full.ID = 7;
  full.URL = "first-post";
  full.Title = "Первая <запись> & \"кавычки\"";
  full.PublishTime = At("2023-12-31T23:30:00-01:00");
  full.Text = std::string(3000, 'x') + "<p>";
  full.PreviewText = "Превью";
  full.IsActive = true;
  full.Image = "/media/a.png";
  full.MetaKeywords = " ";
  full.MetaDescription = "Описание";
  Article bare;
  bare.ID = 8;
  bare.URL = "b";
  bare.PublishTime = At("0999-03-01T00:00:00+05:30");
  bare.PreviewText = "";

  std::vector<Value> made;
  {
    TextArena texts(16);  // the values outlive the arena and the records
    for (const Article& a : {full, bare}) {
      SCOPED_TRACE(a.URL);
      made.push_back(blog::services::handler::ToValue(ViewOf(a), texts));
      ExpectSameRecord(made.back(), blog::services::handler::ToValue(
                                        blog::mapper::article::ConvertArticleModelToDTO(a)));
      const ArticlePreview p{a.ID, a.URL, a.Title, a.PublishTime, a.PreviewText, a.Image};
      const auto dto =
          blog::mapper::article::ConvertArticlePreviewModelsToDTO(std::vector<ArticlePreview>{p});
      ExpectSameRecord(blog::services::handler::ToValue(ViewOf(p), texts),
                       blog::services::handler::ToValue(dto[0]));
    }
    const blog::models::Tag tag{3, "Новости", "news"};
    const auto tag_dto =
        blog::mapper::tag::ConvertTagModelsToDTO(std::vector<blog::models::Tag>{tag});
    ExpectSameRecord(blog::services::handler::ToValue(ViewOf(tag), texts),
                     blog::services::handler::ToValue(tag_dto[0]));
  }
  EXPECT_EQ(made[0].Find("Title")->Text(), full.Title);
  EXPECT_EQ(made[0].Find("PublishTime")->Text(), "31 декабря 2023");
  EXPECT_EQ(made[1].Find("PublishTime")->Text(), "1 марта 0999");
  EXPECT_EQ(made[1].Find("Image")->Text(), "");
}

}  // namespace

/*
 * Checks that tag conversions keep the input order and put each text in its own field, blanks
 * included.
 */
#include "internal/mapper/tag/tag.h"

#include <gtest/gtest.h>

namespace blog::mapper::tag {
namespace {

TEST(ConvertTagModelsToDTO, CopiesInOrder) {
  const std::vector<models::Tag> tags{{3, "Три", "three"}, {1, "Один", "one"}};
  const auto d = ConvertTagModelsToDTO(tags);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].ID, 3);
  EXPECT_EQ(d[0].Tag, "Три");
  EXPECT_EQ(d[0].URL, "three");
  EXPECT_EQ(d[1].ID, 1);
  EXPECT_EQ(d[1].Tag, "Один");
  EXPECT_EQ(d[1].URL, "one");
  // Each empty argument is typed to choose one of the two overloads.
  EXPECT_TRUE(ConvertTagModelsToDTO(std::span<const models::Tag>()).empty());
  EXPECT_TRUE(ConvertTagModelsToDTO(std::vector<models::Tag>()).empty());
}

TEST(ConvertTagFormToModel, CopiesFieldForField) {
  // TagForm is filled as ID, Tag, URL; the blanks around the name must survive.
  const models::TagForm f{5, " Тег ", "tag-url"};
  const auto t = ConvertTagFormToModel(f);
  EXPECT_EQ(t.ID, 5);
  EXPECT_EQ(t.Tag, " Тег ");
  EXPECT_EQ(t.URL, "tag-url");
}

}  // namespace
}  // namespace blog::mapper::tag

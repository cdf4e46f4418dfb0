#include "internal/repositories/tag/tag_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace blog::repositories {
namespace {

TEST(TagOrder, ByNameAsAReaderSortsIt) {
  std::vector<models::Tag> tags = {
      {7, "ёлка", "yolka"},   {2, "Яндекс", "yandex"}, {3, "алгоритмы", "algo"},
      {4, "C++", "cpp"},      {5, "базы", "db"},       {6, "Ежедневник", "daily"},
      {1, "Алгоритмы", "a1"}, {8, "c", "c"},           {9, "Жизнь", "life"},
      {10, "ещё", "more"},    {11, "рабочее", "work"}, {12, "Пример", "example"},
  };
  SortByName(tags);
  std::vector<std::string> names;
  for (const auto& t : tags) names.push_back(t.Tag);
  // Latin before Cyrillic (by code point), capitals with their small letters, "ё" as "е",
  // a name written twice in different case by its bytes (capital first), "п" before "р"
  // across the two UTF-8 lead bytes of the Cyrillic alphabet.
  EXPECT_EQ(names,
            (std::vector<std::string>{"c", "C++", "Алгоритмы", "алгоритмы", "базы", "Ежедневник",
                                      "ёлка", "ещё", "Жизнь", "Пример", "рабочее", "Яндекс"}));
}

TEST(TagOrder, EqualNamesByID) {
  std::vector<models::Tag> tags = {{9, "Go", "go-2"}, {3, "Go", "go"}, {5, "Go", "go-1"}};
  SortByName(tags);
  EXPECT_EQ(tags[0].ID, 3);
  EXPECT_EQ(tags[1].ID, 5);
  EXPECT_EQ(tags[2].ID, 9);
}

TEST(TagOrder, FoldingKeepsOtherBytes) {
  EXPECT_EQ(FoldedName("ЁЖИК-Ёж 2"), "ежик-еж 2");
  EXPECT_EQ(FoldedName("Straße"), "straße");
  EXPECT_EQ(FoldedName(std::string("\xD0", 1)), std::string("\xD0", 1));  // a cut-off letter
}

}  // namespace
}  // namespace blog::repositories

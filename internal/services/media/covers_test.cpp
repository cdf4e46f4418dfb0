// Which covers name a file of the site's own, and which file: the check that keeps the share
// images' reads inside the web directory.

#include "internal/services/media/covers.h"

#include <gtest/gtest.h>

namespace blog::services::media {
namespace {

TEST(SiteFile, OnlyPlainPathsOfTheSitesOwnFiles) {
  struct Case {
    std::string address;
    std::optional<std::string> file;
  } cases[] = {
      {"/img/articles/linux.svg", "img/articles/linux.svg"},
      {"/img/cover.jpg?v=3", "img/cover.jpg"},
      {"/img/cover.jpg#top", "img/cover.jpg"},
      {"/img/..hidden.png", "img/..hidden.png"},
      {"/media/0123.jpg", std::nullopt},
      {"https://example.com/a.jpg", std::nullopt},
      {"//example.com/a.jpg", std::nullopt},
      {"img/relative.jpg", std::nullopt},
      {"/", std::nullopt},
      {"/img/../../etc/passwd", std::nullopt},
      {"/img/./a.png", std::nullopt},
      {"/img//a.png", std::nullopt},
      {"/img/a.png/", std::nullopt},
      {"/img\\..\\a.png", std::nullopt},
      {"/img/%2e%2e/a.png", std::nullopt},
      {std::string("/img/a\0.png", 11), std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(SiteFile(c.address), c.file);
  }
}

}  // namespace
}  // namespace blog::services::media

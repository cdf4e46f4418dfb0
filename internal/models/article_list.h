#pragma once
// The administration's list of articles: which articles it asks for (a filter), and one page
// of them with only what the list shows. Plain values, copied freely.

#include <cstdint>
#include <string>
#include <vector>

#include "internal/models/article.h"
#include "internal/models/tag.h"

namespace blog::models {

// Which articles by their state. A scheduled article is a published one whose publish time
// is still to come; a published one's has come.
enum class ArticleListStatus { All, Published, Scheduled, Drafts };

struct ArticleListFilter {
  // A part of the title, compared without regard to letter case; empty: every title.
  std::string TitleContains;
  ArticleListStatus Status = ArticleListStatus::All;
};

struct ArticleListItem {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  platform::time::Time PublishTime;
  NullString Image;
  bool IsActive = false;
  bool Scheduled = false;  // published, with a publish time still to come
  std::vector<Tag> Tags;   // by name
};

struct ArticleListPage {
  std::int64_t Total = 0;  // every article the filter lets through, on any page
  std::vector<ArticleListItem> Items;
};

}  // namespace blog::models

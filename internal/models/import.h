#pragma once
// What an import of content from elsewhere is asked to do, and what it did. Plain values,
// copied freely.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace blog::models {

struct ImportOptions {
  bool dry_run = false;  // do everything, then roll it back: the summary says what would be
  // Whether an article the import makes public for the first time counts as a new
  // publication, so that what follows one (services/editor, OnFirstPublication: a mail to
  // subscribers) happens. Off: imported articles were public elsewhere long ago.
  bool announce_new_publications = false;
};

// What an import did (or, with dry_run, would do).
struct ImportSummary {
  std::int64_t Created = 0;
  std::int64_t Updated = 0;
  std::int64_t Unchanged = 0;
  std::vector<std::string> Skipped;  // "<label>: <reason>"
  std::vector<std::string> Renamed;  // "<label>: адрес <wanted> занят ..., статья получила <url>"
  std::int64_t TagsCreated = 0;
  std::int64_t PicturesStored = 0;
  std::vector<std::string> PicturesMissing;  // "<label>: <reference>" and why, when known
  // Counted by the import that reads the file.
  std::int64_t PagesAsDrafts = 0;
  std::map<std::string, std::int64_t> SkippedKinds;  // "вложения" → 12, "комментарии" → 40
  std::map<std::string, std::int64_t> Shortcodes;  // name → times, kept as text
};

}  // namespace blog::models

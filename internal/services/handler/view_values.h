#pragma once
// Turns records into template values, field by field under their declared names, so templates
// read `.Title`, `.PublishTime`, `.form.ActiveTags` exactly as the records name them.
// Texts stay texts, flags yes/no values, ids integers, points in time time values, text lists
// lists. `ActiveTags` of an article form becomes a map keyed by the decimal tag id
// (templates ask `index .form.ActiveTags (print .ID)`).
// Pure functions; the results are new values that belong to the caller.

#include <type_traits>
#include <vector>

#include "internal/dto/article_dto.h"
#include "internal/dto/tag_dto.h"
#include "internal/models/article_form.h"
#include "internal/models/tag_form.h"
#include "platform/tmpl/text_arena.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler {

platform::tmpl::Value ToValue(const dto::ArticleDTO& article);
platform::tmpl::Value ToValue(const dto::ArticlePreviewDTO& preview);
platform::tmpl::Value ToValue(const dto::TagDTO& tag);
// The same, taking the records' texts over instead of copying them.
platform::tmpl::Value ToValue(dto::ArticleDTO&& article);
platform::tmpl::Value ToValue(dto::ArticlePreviewDTO&& preview);
platform::tmpl::Value ToValue(dto::TagDTO&& tag);
// The same, with the texts copied into `texts` (one block for a whole page's texts).
platform::tmpl::Value ToValue(const dto::ArticleDTO& article, platform::tmpl::TextArena& texts);
platform::tmpl::Value ToValue(const dto::ArticlePreviewDTO& preview,
                              platform::tmpl::TextArena& texts);
platform::tmpl::Value ToValue(const dto::TagDTO& tag, platform::tmpl::TextArena& texts);
platform::tmpl::Value ToValue(const models::ArticleForm& form);
platform::tmpl::Value ToValue(const models::TagForm& form);

// A list value with one element per record, in order.
template <typename R>
platform::tmpl::Value ToList(const std::vector<R>& records) {
  std::vector<platform::tmpl::Value> items;
  items.reserve(records.size());
  for (const R& r : records) items.push_back(ToValue(r));
  return platform::tmpl::Value::List(std::move(items));
}

// The same, taking the records' texts over (`records` is left with emptied records).
template <typename R>
requires(!std::is_lvalue_reference_v<R>) platform::tmpl::Value ToList(std::vector<R>&& records) {
  std::vector<platform::tmpl::Value> items;
  items.reserve(records.size());
  for (R& r : records) items.push_back(ToValue(std::move(r)));
  return platform::tmpl::Value::List(std::move(items));
}

// One element per record, in order, with the texts copied into `texts`.
template <typename R>
platform::tmpl::Value ToList(const std::vector<R>& records, platform::tmpl::TextArena& texts) {
  std::vector<platform::tmpl::Value> items;
  items.reserve(records.size());
  for (const R& r : records) items.push_back(ToValue(r, texts));
  return platform::tmpl::Value::List(std::move(items));
}

// `record` with one more field after its own (for pages that show a little more than the
// view record carries).
platform::tmpl::Value WithField(const platform::tmpl::Value& record, std::string name,
                                platform::tmpl::Value value);
// The same with several more fields, in order.
platform::tmpl::Value WithFields(const platform::tmpl::Value& record,
                                 std::initializer_list<platform::tmpl::Entry> more);

// A map of texts (validation messages keyed "ArticleForm.Title", ...).
platform::tmpl::Value ToValue(const std::map<std::string, std::string>& texts);

}  // namespace blog::services::handler

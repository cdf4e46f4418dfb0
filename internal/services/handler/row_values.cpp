#include "internal/services/handler/row_values.h"

#include <vector>

#include "internal/helpers/datetime/datetime.h"

namespace blog::services::handler {

using platform::tmpl::Entry;
using platform::tmpl::TextArena;
using platform::tmpl::Value;

namespace {

// The Russian date of the view records, made in place.
Value DateValue(const platform::time::Time& time, TextArena& texts) {
  char room[helpers::datetime::kDateStrRoom];
  return texts.Text(helpers::datetime::FormatDateStr(time, room));
}

}  // namespace

Value ToValue(const models::ArticleView& a, TextArena& texts) {
  std::vector<Entry> fields;
  fields.reserve(8);
  fields.emplace_back("ID", a.ID);
  fields.emplace_back("URL", texts.Text(a.URL));
  fields.emplace_back("Title", texts.Text(a.Title));
  fields.emplace_back("PublishTime", DateValue(a.PublishTime, texts));
  fields.emplace_back("Text", texts.Text(a.Text));
  fields.emplace_back("Image", texts.Text(a.Image.value_or("")));
  fields.emplace_back("MetaKeywords", texts.Text(a.MetaKeywords.value_or("")));
  fields.emplace_back("MetaDescription", texts.Text(a.MetaDescription.value_or("")));
  return Value::Record(std::move(fields));
}

Value ToValue(const models::ArticlePreviewView& p, TextArena& texts) {
  std::vector<Entry> fields;
  fields.reserve(6);
  fields.emplace_back("ID", p.ID);
  fields.emplace_back("URL", texts.Text(p.URL));
  fields.emplace_back("Title", texts.Text(p.Title));
  fields.emplace_back("PublishTime", DateValue(p.PublishTime, texts));
  fields.emplace_back("PreviewText", texts.Text(p.PreviewText.value_or("")));
  fields.emplace_back("Image", texts.Text(p.Image.value_or("")));
  return Value::Record(std::move(fields));
}

Value ToValue(const models::TagView& t, TextArena& texts) {
  std::vector<Entry> fields;
  fields.reserve(3);
  fields.emplace_back("ID", t.ID);
  fields.emplace_back("URL", texts.Text(t.URL));
  fields.emplace_back("Tag", texts.Text(t.Tag));
  return Value::Record(std::move(fields));
}

}  // namespace blog::services::handler

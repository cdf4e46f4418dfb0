/*
 * Builds template records straight from row views, copying each text into the caller's arena.
 * Every overload hands RecordOf a function returning a fixed array of entries, and dates take a
 * detour through DateValue. Names and order must stay equal to those of the mapper's view records,
 * which the tests compare position by position.
 */
#include "internal/services/handler/row_values.h"

#include <array>

#include "internal/helpers/datetime/datetime.h"

namespace blog::services::handler {

using platform::tmpl::Entry;
using platform::tmpl::TextArena;
using platform::tmpl::Value;

namespace {

// The Russian date of the view records, made in place.
Value DateValue(const platform::time::Time& time, TextArena& texts) {
  // The formatted date lies in this local buffer, so it has to be copied into the arena before the
  // function returns.
  char room[helpers::datetime::kDateStrRoom];
  return texts.Text(helpers::datetime::FormatDateStr(time, room));
}

}  // namespace

// Each record is built in place in its value's block: the fields as a fixed array.
Value ToValue(const models::ArticleView& a, TextArena& texts) {
  // An absent Image, MetaKeywords or MetaDescription becomes an empty text, so templates find the
  // field either way. A new field needs the array's count raised as well.
  return Value::RecordOf([&] {
    return std::array<Entry, 8>{{
        {"ID", a.ID},
        {"URL", texts.Text(a.URL)},
        {"Title", texts.Text(a.Title)},
        {"PublishTime", DateValue(a.PublishTime, texts)},
        {"Text", texts.Text(a.Text)},
        {"Image", texts.Text(a.Image.value_or(""))},
        {"MetaKeywords", texts.Text(a.MetaKeywords.value_or(""))},
        {"MetaDescription", texts.Text(a.MetaDescription.value_or(""))},
    }};
  });
}

// The publish time appears twice: as the Russian date for readers and, under PublishDatetime, in
// the form Format() gives.
Value ToValue(const models::ArticlePreviewView& p, TextArena& texts) {
  return Value::RecordOf([&] {
    return std::array<Entry, 7>{{
        {"ID", p.ID},
        {"URL", texts.Text(p.URL)},
        {"Title", texts.Text(p.Title)},
        {"PublishTime", DateValue(p.PublishTime, texts)},
        {"PreviewText", texts.Text(p.PreviewText.value_or(""))},
        {"Image", texts.Text(p.Image.value_or(""))},
        {"PublishDatetime", texts.Text(p.PublishTime.Format())},
    }};
  });
}

Value ToValue(const models::TagView& t, TextArena& texts) {
  return Value::RecordOf([&] {
    return std::array<Entry, 3>{{
        {"ID", t.ID},
        {"URL", texts.Text(t.URL)},
        {"Tag", texts.Text(t.Tag)},
    }};
  });
}

}  // namespace blog::services::handler

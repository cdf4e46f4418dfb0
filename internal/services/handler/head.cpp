/*
 * Turns what a page says about itself into the record that templates read, and formats a title and
 * a date. The owning and the view forms of the head both end in a record of the same nine field
 * names, and WithImage reads such a record back by those names. A renamed or added field therefore
 * has to change in both builders and in WithImage together.
 */
#include "internal/services/handler/head.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace blog::services::handler {

platform::tmpl::Value ToValue(const Head& head) {
  // The explicit copy is an rvalue, so this picks the overload that moves its strings out; passing
  // `head` itself would call this function again without end.
  return ToValue(Head(head));
}

platform::tmpl::Value ToValue(Head&& head) {
  std::vector<platform::tmpl::Entry> fields;
  fields.reserve(9);
  fields.emplace_back("Title", std::move(head.Title));
  fields.emplace_back("Name", std::move(head.Name));
  fields.emplace_back("Canonical", std::move(head.Canonical));
  fields.emplace_back("Description", std::move(head.Description));
  fields.emplace_back("Type", std::move(head.Type));
  fields.emplace_back("Image", std::move(head.Image));
  fields.emplace_back("Published", std::move(head.Published));
  fields.emplace_back("Modified", std::move(head.Modified));
  fields.emplace_back("Robots", std::move(head.Robots));
  return platform::tmpl::Value::Record(std::move(fields));
}

platform::tmpl::Value ToValue(const Head& head, platform::tmpl::TextArena& texts) {
  // The values are matched by position, so their order has to follow HeadView's.
  return ToValue(HeadView{head.Title, head.Name, head.Canonical, head.Description, head.Type,
                          head.Image, head.Published, head.Modified, head.Robots},
                 texts);
}

platform::tmpl::Value ToValue(const HeadView& head, platform::tmpl::TextArena& texts) {
  return platform::tmpl::Value::RecordOf([&] {
    return std::array<platform::tmpl::Entry, 9>{{
        {"Title", texts.Text(head.Title)},
        {"Name", texts.Text(head.Name)},
        {"Canonical", texts.Text(head.Canonical)},
        {"Description", texts.Text(head.Description)},
        {"Type", texts.Text(head.Type)},
        {"Image", texts.Text(head.Image)},
        {"Published", texts.Text(head.Published)},
        {"Modified", texts.Text(head.Modified)},
        {"Robots", texts.Text(head.Robots)},
    }};
  });
}

platform::tmpl::Value WithImage(const platform::tmpl::Value& head, std::string_view image) {
  // A field the record lacks is read as empty text, so the new record still has all nine.
  auto text = [&](std::string_view name) {
    const platform::tmpl::Value* field = head.Find(name);
    return std::string(field != nullptr ? field->Text() : "");
  };
  return ToValue(Head{.Title = text("Title"),
                      .Name = text("Name"),
                      .Canonical = text("Canonical"),
                      .Description = text("Description"),
                      .Type = text("Type"),
                      .Image = std::string(image),
                      .Published = text("Published"),
                      .Modified = text("Modified"),
                      .Robots = text("Robots")});
}

// The separator is added even when either part is empty.
std::string TitleWithSite(std::string_view own, std::string_view site) {
  std::string out(own);
  out += " — ";
  out += site;
  return out;
}

// Day and month names come from fixed tables, so the process locale cannot change them. The month
// must be 1 to 12, as it indexes its table directly.
std::string RFC822(const platform::time::Time& time) {
  static constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const platform::time::Civil c = time.Local();
  // 1970-01-01 was a Thursday.
  const std::int64_t days = platform::time::DaysFromCivil(c.year, c.month, c.day);
  // `%` keeps the sign of a negative day count: for 1969-12-31, -1 gives -1, then 6, "Wed".
  const int weekday = static_cast<int>(((days % 7) + 7) % 7);
  const int offset = time.offset_seconds();
  // The sign is printed separately: an offset of -12600 seconds gives 210 minutes, "-0330".
  const int minutes = std::abs(offset) / 60;
  char out[48];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", kDays[weekday],
                c.day, kMonths[c.month - 1], c.year, c.hour, c.minute, c.second,
                offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return out;
}

}  // namespace blog::services::handler

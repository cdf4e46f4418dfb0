#include "internal/services/handler/head.h"

#include <cstdio>
#include <cstdlib>

#include "internal/services/handler/site.h"

namespace blog::services::handler {

platform::tmpl::Value ToValue(const Head& head) {
  return platform::tmpl::Value::Record({
      {"Title", head.Title},
      {"Name", head.Name},
      {"Canonical", head.Canonical},
      {"Description", head.Description},
      {"Type", head.Type},
      {"Image", head.Image},
      {"Published", head.Published},
      {"Robots", head.Robots},
  });
}

std::string TitleWithSite(std::string_view own) {
  std::string out(own);
  out += " — ";
  out += kSiteTitle;
  return out;
}

std::string RFC822(const platform::time::Time& time) {
  static constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const platform::time::Civil c = time.Local();
  // 1970-01-01 was a Thursday.
  const std::int64_t days = platform::time::DaysFromCivil(c.year, c.month, c.day);
  const int weekday = static_cast<int>(((days % 7) + 7) % 7);
  const int offset = time.offset_seconds();
  const int minutes = std::abs(offset) / 60;
  char out[48];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", kDays[weekday],
                c.day, kMonths[c.month - 1], c.year, c.hour, c.minute, c.second,
                offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return out;
}

}  // namespace blog::services::handler

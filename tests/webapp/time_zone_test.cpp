// Dates in the blog's own zone (TIMEZONE), whatever zone the database's sessions default to:
// an article posted for 1 March 2023, 00:30 in Moscow, is 28 February 21:30 in UTC.

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

std::map<std::string, std::string> SettingsFor(const TestDatabase& db) {
  return {{"DB_HOST", db.Host()}, {"DB_PORT", db.Port()},         {"DB_NAME", db.Name()},
          {"DB_USER", db.User()}, {"DB_PASSWORD", db.Password()}, {"DB_MAX_OPEN_CONNS", "2"}};
}

TEST(WebTimeZone, DatesAreShownInTheBlogsZoneNotTheDatabases) {
  auto db = TestDatabase::Create("tz");
  ASSERT_TRUE(db) << db.error().Text();
  ASSERT_TRUE(db->Exec("ALTER DATABASE " + db->Name() + " SET timezone TO 'UTC'"));
  ASSERT_TRUE(db->Exec(
      "INSERT INTO article (url, title, publish_time, text, is_active) VALUES ('a', 'Весна', "
      "'2023-03-01 00:30:00+03', '<p>Текст</p>', true)"));
  struct Case {
    std::string zone;  // TIMEZONE; empty: left out
    std::string date;
  };
  for (const Case& c : {Case{"", "28 февраля 2023"}, Case{"Europe/Moscow", "1 марта 2023"}}) {
    SCOPED_TRACE(c.zone);
    auto settings = SettingsFor(*db);
    if (!c.zone.empty()) settings["TIMEZONE"] = c.zone;
    auto app = AppProcess::Start({.settings = settings});
    ASSERT_TRUE(app) << app.error().Text();
    for (const std::string target : {"/", "/article/a"}) {
      auto page = platform::http::testing::Get((*app)->Port(), target);
      ASSERT_TRUE(page) << page.error().Text();
      EXPECT_TRUE(Contains(page->body, c.date)) << target << ": " << page->body;
    }
  }
}

// A zone the database does not know ends the start with the database's own words.
TEST(WebTimeZone, AZoneTheDatabaseDoesNotKnowStopsTheStart) {
  auto db = TestDatabase::Create("tz");
  ASSERT_TRUE(db) << db.error().Text();
  auto settings = SettingsFor(*db);
  settings["TIMEZONE"] = "Europe/Atlantis";
  auto app = AppProcess::Start({.settings = settings});
  ASSERT_FALSE(app);
  EXPECT_TRUE(
      Contains(app.error().Text(), "invalid value for parameter \"TimeZone\": \"Europe/Atlantis\""))
      << app.error().Text();
}

}  // namespace
}  // namespace blog::tests::webapp

/*
 * Checks Validator and the Russian messages through two record types. Sample declares kName and
 * Fields(), so it goes through Struct with fixed rules, and tests change its values to make chosen
 * rules fail. Custom does the reverse: its rule text and kind vary, and it is bound by hand for a
 * direct call to Check. The results are compared as short strings from Describe, as translated
 * messages, or as parts of an error text. A failure carries its own display name and the
 * translation registry, so the test with a display-name function sets it before calling Struct.
 */
#include "platform/validate/validator.h"

#include <gtest/gtest.h>

#include "platform/validate/ru.h"

namespace platform::validate {
namespace {

// Every kind of field, each with rules whose order matters.
struct Sample {
  static constexpr std::string_view kName = "Sample";
  // ID has an empty rule text, so 0 passes here although "required" would reject it. The other
  // defaults satisfy their rules too, so a test sees failures just from the fields it changes.
  std::int64_t ID = 0;
  std::string Title = "t";
  std::string Image = "/a.png";
  std::string Note;
  bool Agree = true;
  // Passes "required,max=-2": it is not 0 and -5 is below -2. A negative limit is valid for an
  // integer, while "max=-1" on a text is a malformed rule.
  std::int64_t Count = -5;
  platform::time::Time When = platform::time::Now();
  std::vector<std::string> Tags = {"1"};
  static std::span<const platform::record::Field<Sample>> Fields() {
    // Static because the returned span does not own the fields: the array has to outlive the call.
    // Its order is the order in which failures are expected.
    static const platform::record::Field<Sample> kFields[] = {
        {"ID", "", "", &Sample::ID},
        {"Title", "title", "required,max=3", &Sample::Title},
        {"Image", "image", "uri,max=8", &Sample::Image},
        {"Note", "note", "", &Sample::Note},
        {"Agree", "agree", "required", &Sample::Agree},
        {"Count", "count", "required,max=-2", &Sample::Count},
        {"When", "when", "required", &Sample::When},
        {"Tags", "tag", "required,max=2", &Sample::Tags},
    };
    return kFields;
  }
};

// Only the rule texts vary.
struct Custom {
  static constexpr std::string_view kName = "Custom";
  std::string Text;
  bool Flag = false;
  platform::time::Time When;
  const char* rules = "";
  Kind kind = Kind::kText;
  // The returned FieldRef points into this object, so the record must outlive the vector and must
  // not be moved while it is in use. Kinds other than kFlag and kTime leave the target on Text.
  std::vector<platform::record::FieldRef> Bind() {
    platform::record::Target target = &Text;
    if (kind == Kind::kFlag) target = &Flag;
    if (kind == Kind::kTime) target = &When;
    return {platform::record::FieldRef{"Text", "text", rules, target}};
  }
};

// Joins key, rule and parameter with spaces, so one comparison covers content and order. A rule
// without a parameter leaves a trailing space: "Sample.Title required " against "Sample.Title max
// 3".
std::vector<std::string> Describe(const FieldErrors& errors) {
  std::vector<std::string> out;
  for (const FieldError& e : errors) {
    out.push_back(e.Key() + " " + std::string(e.Rule()) + " " + std::string(e.Param()));
  }
  return out;
}

TEST(Validator, FirstFailingRulePerFieldInFieldOrder) {
  Sample s;
  s.Title = "";                           // required and max both fail: only required counts
  s.Image = "relative/and/too/long.png";  // uri fails before max
  s.Agree = false;
  // Breaks both rules of the field, since 0 is also above -2; "required" is written first and is
  // the one reported.
  s.Count = 0;
  s.When = platform::time::Time();
  s.Tags.clear();
  Validator v;
  auto got = v.Struct(s);
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(Describe(*got),
            (std::vector<std::string>{"Sample.Title required ", "Sample.Image uri ",
                                      "Sample.Agree required ", "Sample.Count required ",
                                      "Sample.When required ", "Sample.Tags required "}));
}

TEST(Validator, MaxOnEveryKindItAppliesTo) {
  Sample s;
  // Each changed value is one past its limit: 4 code points against 3, 9 characters against 8, -1
  // against -2, and 3 tags against 2. The title shows that code points are counted.
  s.Title = "яяяя";  // four code points, eight bytes
  s.Image = "/abcdefgh";
  s.Count = -1;
  s.Tags = {"1", "2", "3"};
  Validator v;
  auto got = v.Struct(s);
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(Describe(*got), (std::vector<std::string>{"Sample.Title max 3", "Sample.Image max 8",
                                                      "Sample.Count max -2", "Sample.Tags max 2"}));
  // Exactly at the limits, which are inclusive. The title still takes six bytes, so a byte count
  // would fail it against 3.
  s.Title = "яяя";
  s.Image = "/abcdefg";
  s.Count = -2;
  s.Tags = {"1", "2"};
  got = v.Struct(s);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->empty());
}

// The text is empty in these cases, so "required,frobnicate" would fail its first rule if values
// were looked at. An error instead of a failure shows that the whole rule text is checked
// beforehand.
TEST(Validator, MalformedRuleTextsAreErrorsNotFailures) {
  struct Case {
    const char* rules;
    Kind kind;
    const char* want;  // a part of the error text
  };
  // Rule names are matched exactly: neither a capital letter nor a leading space is forgiven. A
  // comma at either end leaves an empty rule. The 20-digit count is all digits but does not fit in
  // 64 bits, so it is refused instead of being wrapped or cut.
  const Case cases[] = {
      {"required,frobnicate", Kind::kText, "unknown rule \"frobnicate\""},
      {"Required", Kind::kText, "unknown rule \"Required\""},
      {" max=1", Kind::kText, "unknown rule \" max\""},
      {"required,", Kind::kText, "empty rule"},
      {",required", Kind::kText, "empty rule"},
      {"max", Kind::kText, "rule \"max\" needs a count"},
      {"max=", Kind::kText, "rule \"max\" needs a count"},
      {"max=abc", Kind::kText, "rule \"max\" needs a count, not \"abc\""},
      {"max=-1", Kind::kText, "needs a count"},
      {"max=+1", Kind::kText, "needs a count"},
      {"max=2.5", Kind::kText, "needs a count"},
      {"max=99999999999999999999", Kind::kText, "needs a count"},
      {"required=1", Kind::kText, "takes no parameter"},
      {"uri=x", Kind::kText, "takes no parameter"},
      {"uri", Kind::kFlag, "does not apply to a flag"},
      {"max=1", Kind::kTime, "does not apply to a point in time"},
  };
  for (const Case& c : cases) {
    Custom record;
    record.rules = c.rules;
    record.kind = c.kind;
    Validator v;
    auto fields = record.Bind();
    auto got = v.Check("Custom", fields);
    ASSERT_FALSE(got.has_value()) << c.rules;
    EXPECT_NE(got.error().Text().find(c.want), std::string::npos) << got.error().Text();
    // The error must also name the record and the field, so that a bad declaration can be found.
    EXPECT_NE(got.error().Text().find("Custom.Text"), std::string::npos) << got.error().Text();
  }
}

TEST(Validator, DisplayNamesAndTranslations) {
  Sample s;
  s.Title = "";
  // A valid URI of 10 characters, so "uri" passes and "max=8" is the rule that fails.
  s.Image = "/a/b/c/d/e";
  Validator v;
  // Renames just Title; Image keeps its own name. Name() is expected to stay "Title" while
  // DisplayName() changes.
  v.RegisterDisplayNameFunc([](std::string_view name) {
    return name == "Title" ? std::string("Заголовок") : std::string(name);
  });
  Translator t(Russian());
  ASSERT_TRUE(ru::RegisterDefaultTranslations(v, t));
  auto got = v.Struct(s);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].DisplayName(), "Заголовок");
  EXPECT_EQ((*got)[0].Name(), "Title");
  EXPECT_EQ((*got)[0].Translate(t), "Заголовок обязательное поле");
  EXPECT_EQ((*got)[1].Translate(t), "Image должен содержать максимум 8 символов");

  // A translator of a locale with no registered translations gives the plain description.
  Locale other = Russian();
  // Translations are looked up by locale name and rule. Changing the name alone is therefore
  // enough to miss them and fall back to Error().
  other.name = "xx";
  EXPECT_EQ((*got)[0].Translate(Translator(other)), (*got)[0].Error());
  EXPECT_NE((*got)[0].Error().find("Sample.Title"), std::string::npos);
}

// Agree keeps its valid default, so five messages are expected from six fields with rules. The
// wording of "max" depends on the kind: characters for a text, a comparison for an integer,
// elements for a list. The noun also follows the number, as in "3 символа" here and "8 символов"
// in the test above.
TEST(RussianMessages, EveryRuleAndKind) {
  Sample s;
  s.Title = "abcd";
  s.Image = "no";
  s.Count = 5;
  s.Tags = {"1", "2", "3"};
  s.When = platform::time::Time();
  Validator v;
  Translator t(Russian());
  ASSERT_TRUE(ru::RegisterDefaultTranslations(v, t));
  auto got = v.Struct(s);
  ASSERT_TRUE(got.has_value());
  std::vector<std::string> messages;
  for (const FieldError& e : *got) messages.push_back(e.Translate(t));
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Title должен содержать максимум 3 символа",
                          "Image должен быть URI",
                          "Count должен быть меньше или равен -2",
                          "When обязательное поле",
                          "Tags должен содержать максимум 2 элемента",
                      }));
}

TEST(RussianMessages, RegisteringTwiceOnOneTranslatorFails) {
  Validator v;
  Translator t(Russian());
  ASSERT_TRUE(ru::RegisterDefaultTranslations(v, t));
  // A new validator has no translations of its own, so the clash can come only from the texts
  // already held by the translator.
  Validator fresh;
  auto again = ru::RegisterDefaultTranslations(fresh, t);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().Text().find("already exists"), std::string::npos);
}

}  // namespace
}  // namespace platform::validate

#include "platform/validate/translator.h"

#include <gtest/gtest.h>

namespace platform::validate {
namespace {

std::string Must(const platform::error::Result<std::string>& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Text());
  return r.value_or("<error>");
}

TEST(Translator, AddKeepsTheFirstTextUnlessOverridden) {
  Translator t(Russian());
  ASSERT_TRUE(t.Add("k", "первый {0}", false));
  auto again = t.Add("k", "второй {0}", false);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().Text().find("\"k\""), std::string::npos);
  const std::string p[] = {"x"};
  EXPECT_EQ(Must(t.T("k", p)), "первый x");
  ASSERT_TRUE(t.Add("k", "второй {0}", true));
  EXPECT_EQ(Must(t.T("k", p)), "второй x");
}

TEST(Translator, Placeholders) {
  struct Case {
    const char* text;
    std::vector<std::string> params;
    const char* want;  // nullptr: an error
  };
  const Case cases[] = {
      {"{0} и {1}", {"а", "б"}, "а и б"},
      {"{1}{0}{1}", {"а", "б"}, "баб"},
      {"без мест", {}, "без мест"},
      {"{x} { {} {0", {}, "{x} { {} {0"},
      {"{0} {2}", {"а", "б"}, nullptr},
      {"{0}", {}, nullptr},
      {"{99999999999999999999}", {"a"}, nullptr},
  };
  for (const Case& c : cases) {
    auto got = FillPlaceholders(c.text, c.params);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.text;
    } else {
      EXPECT_EQ(Must(got), c.want) << c.text;
    }
  }
  Translator t(Russian());
  const std::string none[] = {"x"};
  EXPECT_FALSE(t.T("missing", none).has_value());
}

TEST(Translator, CardinalPicksTheFormAndWritesTheNumber) {
  Translator t(Russian());
  ASSERT_TRUE(t.AddCardinal("c", "{0} символ", PluralClass::kOne, false));
  ASSERT_TRUE(t.AddCardinal("c", "{0} символа", PluralClass::kFew, false));
  ASSERT_TRUE(t.AddCardinal("c", "{0} символов", PluralClass::kMany, false));
  ASSERT_TRUE(t.AddCardinal("c", "{0} символы", PluralClass::kOther, false));
  struct Case {
    const char* number;
    const char* want;
  };
  for (const Case& c : {Case{"1", "1 символ"}, Case{"3", "3 символа"}, Case{"255", "255 символов"},
                        Case{"1000", "1\u00A0000 символов"}, Case{"1001", "1\u00A0001 символ"},
                        Case{"1.5", "1,5 символы"}}) {
    EXPECT_EQ(Must(t.C("c", ParseDecimal(c.number).value())), c.want) << c.number;
  }
  EXPECT_FALSE(t.C("other-key", DecimalOf(1)).has_value());
}

TEST(Translator, CardinalRegistrationErrors) {
  Translator t(Russian());
  // Russian has no "two" class; a form without the number placeholder is a mistake.
  EXPECT_FALSE(t.AddCardinal("c", "{0} x", PluralClass::kTwo, false));
  EXPECT_FALSE(t.AddCardinal("c", "символов", PluralClass::kMany, false));
  ASSERT_TRUE(t.AddCardinal("c", "{0} символов", PluralClass::kMany, false));
  EXPECT_FALSE(t.AddCardinal("c", "{0} другое", PluralClass::kMany, false));
  // A class with no registered form is an error when the rule picks it.
  EXPECT_FALSE(t.C("c", DecimalOf(1)).has_value());
  EXPECT_TRUE(t.C("c", DecimalOf(5)).has_value());
}

TEST(TranslatorSet, FallbackIsAMemberAndCopiesShareTexts) {
  TranslatorSet set(Russian());
  auto ru = set.Get("ru");
  ASSERT_TRUE(ru.has_value());
  EXPECT_FALSE(set.Get("en").has_value());
  EXPECT_FALSE(set.Get("RU").has_value());
  ASSERT_TRUE(ru->Add("k", "текст", false));
  const std::string none[] = {"x"};
  EXPECT_EQ(Must(set.Fallback().T("k", none)), "текст");
}

}  // namespace
}  // namespace platform::validate

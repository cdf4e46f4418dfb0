/*
 * Runs whole form records through ValidateForm and compares the complete message map, so an
 * unexpected extra message fails a test just as a missing one does. The Article and Tag helpers
 * start from a record that passes its rules and apply one change, which ties the resulting
 * messages to that change. Small records declared here cover name handling and a bad rule text,
 * and the last test calls GetDefaultTranslator directly to look at the translator and the raw
 * failures.
 */
#include "internal/helpers/validate/validate.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/models/article_form.h"
#include "internal/models/tag_form.h"

namespace blog::helpers::validate {
namespace {

using blog::models::ArticleForm;
using blog::models::TagForm;

// Here n counts units, not bytes: Repeat("я", 256) is 256 characters but 512 bytes in UTF-8. Zero
// or a negative n gives an empty string.
std::string Repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// Sets only what the rules demand. PreviewText and the two Meta fields stay unset, so the
// valid-form test also shows that they are optional.
ArticleForm ValidArticle() {
  ArticleForm f;
  f.Title = "Заголовок";
  f.Image = "/img/a.png";
  f.URL = "zagolovok";
  f.Text = "Текст статьи";
  f.PublishTime = platform::time::Now();
  return f;
}

TagForm ValidTag() {
  TagForm f;
  f.Tag = "Путешествия";
  f.URL = "travel";
  return f;
}

Messages Check(const auto& form) {
  auto got = ValidateForm(form);
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function returning
  // void. The error text is read only when the expectation fails.
  EXPECT_TRUE(got.has_value()) << got.error().Text();
  // The fallback map is not empty, so a test that expects no messages cannot pass when the check
  // itself failed.
  return got.value_or(Messages{{"", "check failed"}});
}

Messages Article(const std::function<void(ArticleForm&)>& change) {
  ArticleForm f = ValidArticle();
  change(f);
  return Check(f);
}

Messages Tag(const std::function<void(TagForm&)>& change) {
  TagForm f = ValidTag();
  change(f);
  return Check(f);
}

// One character over the limit of 255. It lives at namespace scope, so the lambdas below can use
// it without a capture.
const std::string k256 = Repeat("я", 256);
const char* const kMax = "должен содержать максимум 255 символов";

TEST(FormatValidateErrors, TheFifteenMessages) {
  struct Case {
    const char* key;
    std::string want;
    Messages got;
  };
  // The checks run while this array is being built, before the loop starts. The long image is a
  // slash plus 255 letters, 256 characters in all, so that it breaks the length limit while still
  // being a URI.
  const Case cases[] = {
      {"ArticleForm.Title", "Название обязательное поле",
       Article([](ArticleForm& f) { f.Title = ""; })},
      {"ArticleForm.Title", std::string("Название ") + kMax,
       Article([](ArticleForm& f) { f.Title = k256; })},
      {"ArticleForm.Image", "Картинка должен быть URI",
       Article([](ArticleForm& f) { f.Image = "img/a.png"; })},
      {"ArticleForm.Image", std::string("Картинка ") + kMax,
       Article([](ArticleForm& f) { f.Image = "/" + Repeat("a", 255); })},
      {"ArticleForm.URL", "URL обязательное поле", Article([](ArticleForm& f) { f.URL = ""; })},
      {"ArticleForm.URL", std::string("URL ") + kMax,
       Article([](ArticleForm& f) { f.URL = k256; })},
      {"ArticleForm.Text", "Текст обязательное поле", Article([](ArticleForm& f) { f.Text = ""; })},
      {"ArticleForm.PreviewText", std::string("PreviewText ") + kMax,
       Article([](ArticleForm& f) { f.PreviewText = k256; })},
      {"ArticleForm.MetaKeywords", std::string("MetaKeywords ") + kMax,
       Article([](ArticleForm& f) { f.MetaKeywords = k256; })},
      {"ArticleForm.MetaDescription", std::string("MetaDescription ") + kMax,
       Article([](ArticleForm& f) { f.MetaDescription = k256; })},
      {"ArticleForm.PublishTime", "Дата публикации обязательное поле",
       Article([](ArticleForm& f) { f.PublishTime = platform::time::Time(); })},
      {"TagForm.Tag", "Тег обязательное поле", Tag([](TagForm& f) { f.Tag = ""; })},
      {"TagForm.Tag", std::string("Тег ") + kMax, Tag([](TagForm& f) { f.Tag = k256; })},
      {"TagForm.URL", "URL обязательное поле", Tag([](TagForm& f) { f.URL = ""; })},
      {"TagForm.URL", std::string("URL ") + kMax, Tag([](TagForm& f) { f.URL = k256; })},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, (Messages{{c.key, c.want}})) << c.key << ": " << c.want;
  }
}

TEST(FormatValidateErrors, ValidFormsGiveAnEmptyMap) {
  EXPECT_EQ(Check(ValidArticle()), Messages{});
  EXPECT_EQ(Check(ValidTag()), Messages{});
}

TEST(FormatValidateErrors, EmptyArticleFormGivesFiveMessages) {
  // The empty image gets the URI message, not the required one. The order of the expected entries
  // does not matter, since the map sorts them by key.
  EXPECT_EQ(Check(ArticleForm{}),
            (Messages{
                {"ArticleForm.Title", "Название обязательное поле"},
                {"ArticleForm.Image", "Картинка должен быть URI"},
                {"ArticleForm.URL", "URL обязательное поле"},
                {"ArticleForm.Text", "Текст обязательное поле"},
                {"ArticleForm.PublishTime", "Дата публикации обязательное поле"},
            }));
  EXPECT_EQ(Check(TagForm{}), (Messages{
                                  {"TagForm.Tag", "Тег обязательное поле"},
                                  {"TagForm.URL", "URL обязательное поле"},
                              }));
}

TEST(FormatValidateErrors, TitleLengthAndBlanks) {
  const Messages too_long = {{"ArticleForm.Title", std::string("Название ") + kMax}};
  struct Case {
    const char* name;
    std::string title;
    Messages want;
  };
  // Length is counted in characters, not bytes: 255 four-byte characters take 1020 bytes and still
  // pass. Blanks count as content, so a title of one space satisfies the required rule.
  const Case cases[] = {
      {"255 Cyrillic letters, 510 bytes", Repeat("я", 255), {}},
      {"256 Cyrillic letters", Repeat("я", 256), too_long},
      {"255 four-byte characters", Repeat("😀", 255), {}},
      {"300 characters: only the length message", Repeat("a", 300), too_long},
      {"one blank passes required", " ", {}},
      {"blanks only", "   ", {}},
      {"empty: only the required message",
       "",
       {{"ArticleForm.Title", "Название обязательное поле"}}},
  };
  for (const Case& c : cases) {
    // Capturing the case by reference is fine because Article calls the lambda before it returns.
    EXPECT_EQ(Article([&](ArticleForm& f) { f.Title = c.title; }), c.want) << c.name;
  }
}

TEST(FormatValidateErrors, ImageURI) {
  const Messages not_uri = {{"ArticleForm.Image", "Картинка должен быть URI"}};
  struct Case {
    std::string image;
    Messages want;
  };
  // A path must start with a slash unless a scheme precedes it. A fragment is accepted after a
  // path but not alone, and control characters, incomplete or non-hex percent escapes, a blank in
  // the host and a non-numeric port are refused.
  const Case cases[] = {
      {"/img/a.png", {}},
      {"https://example.com/img/a.png", {}},
      {"/img/a.png#big", {}},
      {"img/a.png", not_uri},
      {"#top", not_uri},
      {"", not_uri},
      {"/img/a\n.png", not_uri},
      {"/img/a\x01.png", not_uri},
      {"/img/%zz.png", not_uri},
      {"/img/a%", not_uri},
      {"https://exa mple.com/a.png", not_uri},
      {"https://example.com:x/a.png", not_uri},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Article([&](ArticleForm& f) { f.Image = c.image; }), c.want) << c.image;
  }
}

// A record whose fields are not in the display-name table, named in lower case, Latin and
// Cyrillic, to show the first-letter step.
struct Note {
  static constexpr std::string_view kName = "Note";
  std::string body;
  std::string note;
  static std::span<const platform::record::Field<Note>> Fields() {
    // Static, because the returned span only points at the array and must stay valid after the
    // call. The second field is listed as "заметка" although its member is note, and the listed
    // name is the one that appears in the key.
    static const platform::record::Field<Note> kFields[] = {
        {"body", "body", "required", &Note::body},
        {"заметка", "note", "max=1", &Note::note},
    };
    return kFields;
  }
};

TEST(FormatValidateErrors, UpperCasesTheFirstLetterOnly) {
  Note n;
  // Two characters break max=1, while body stays empty and breaks required. Neither name has a
  // display name, so each message starts with the field's own name, raised from "body" to "Body";
  // the keys keep their lower case. The limit of 1 also takes the singular "символ".
  n.note = "ab";
  EXPECT_EQ(Check(n), (Messages{
                          {"Note.body", "Body обязательное поле"},
                          {"Note.заметка", "Заметка должен содержать максимум 1 символ"},
                      }));
}

// Its rule text joins a known rule with an unknown one, maxlen.
struct Broken {
  static constexpr std::string_view kName = "Broken";
  std::string Title;
  static std::span<const platform::record::Field<Broken>> Fields() {
    static const platform::record::Field<Broken> kFields[] = {
        {"Title", "title", "required,maxlen=3", &Broken::Title},
    };
    return kFields;
  }
};

TEST(ValidateForm, MalformedRuleTextIsAnError) {
  // The title is empty and would fail required too, yet the outcome is an error and not a map of
  // messages.
  auto got = ValidateForm(Broken{});
  // Fatal, because the error read below exists only when there is no value.
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().Text().find("unknown rule \"maxlen\""), std::string::npos)
      << got.error().Text();
}

TEST(GetDefaultTranslator, RussianTranslatorAndDisplayNames) {
  ::platform::validate::Validator v;
  auto trans = blog::helpers::trans::GetDefaultTranslator(v);
  ASSERT_TRUE(trans.has_value()) << trans.error().Text();
  EXPECT_EQ(trans->locale().name, "ru");
  auto failures = v.Struct(TagForm{});
  ASSERT_TRUE(failures.has_value());
  // Fatal, so that the indexing below stays in range. Failures come in the order Tag, then URL.
  ASSERT_EQ(failures->size(), 2u);
  EXPECT_EQ((*failures)[0].DisplayName(), "Тег");
  // URL is missing from fieldNames, so displayName hands back the field's own name.
  EXPECT_EQ((*failures)[1].DisplayName(), "URL");
  EXPECT_EQ(FormatValidateErrors({}, *trans), Messages{});
}

}  // namespace
}  // namespace blog::helpers::validate

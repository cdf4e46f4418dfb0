// Readers who subscribe, through the real server and a real SMTP server (aiosmtpd): signing
// up with double opt-in and its bounds, the announcement of a first publication, leaving by
// the page's button and by a mail program's one-click POST, the same announcement through two
// instances on one database, and a server killed while it sends. Mail goes out in the
// background: every check waits for the messages as a condition.

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "platform/http/ctx.h"
#include "platform/http/test_server.h"
#include "tests/smtp/support.h"
#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

constexpr std::string_view kOrigin = "https://blog.test";
constexpr std::string_view kSender = "robot@quorvale.test";

bool Eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string DecodeBase64(std::string_view lines) {
  std::string joined;
  for (char c : lines) {
    if (c != '\r' && c != '\n') joined += c;
  }
  std::string out(joined.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(joined.data()),
                                static_cast<int>(joined.size()));
  if (n < 0) return {};
  std::size_t size = static_cast<std::size_t>(n);
  if (joined.ends_with("==")) {
    size -= 2;
  } else if (joined.ends_with("=")) {
    size -= 1;
  }
  out.resize(size);
  return out;
}

std::string SHA256Hex(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string hex;
  for (unsigned char b : digest) {
    constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// A header's value made of RFC 2047 encoded words ("=?UTF-8?B?...?=" with blanks between),
// decoded; a word longer than 75 characters or of another form fails the check.
std::string DecodedWords(const std::string& value) {
  std::string out;
  const std::regex word("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?=");
  std::size_t words = 0, covered = 0;
  for (std::sregex_iterator it(value.begin(), value.end(), word), end; it != end; ++it) {
    EXPECT_LE(it->length(), 75) << it->str();
    out += DecodeBase64((*it)[1].str());
    covered += static_cast<std::size_t>(it->length()) + 1;
    ++words;
  }
  EXPECT_EQ(covered, value.size() + 1) << "only encoded words and single blanks: " << value;
  EXPECT_GT(words, 1u) << value;
  return out;
}

std::string HMACSHA256Hex(std::string_view key, std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &size);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

// One received message: its head (up to the blank line), its recipients and its parts'
// decoded texts by content type.
struct Mail {
  std::string head;
  std::string to;  // the envelope's one recipient
  std::string plain, html;

  // A header field's value, unfolded; empty when there is none.
  std::string Field(std::string_view name) const {
    const std::string key = "\r\n" + std::string(name) + ": ";
    const std::string text = "\r\n" + head;
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return {};
    std::string value;
    std::size_t i = at + key.size();
    while (i < text.size()) {
      const std::size_t end = text.find("\r\n", i);
      value += text.substr(i, end - i);
      i = end + 2;
      if (i >= text.size() || (text[i] != ' ' && text[i] != '\t')) break;
    }
    return value;
  }
};

Mail ParseMail(const std::string& raw, const std::string& envelope) {
  Mail mail;
  const std::size_t blank = raw.find("\r\n\r\n");
  mail.head = raw.substr(0, blank + 2);
  const auto rcpt = boost::json::parse(envelope).as_object().at("rcpt_tos").as_array();
  if (rcpt.size() == 1) mail.to = std::string(rcpt[0].as_string());
  const std::regex part(
      "Content-Type: (text/[a-z]+); charset=UTF-8\r\nContent-Transfer-Encoding: "
      "base64\r\n\r\n([A-Za-z0-9+/=\r\n]*)");
  for (std::sregex_iterator it(raw.begin(), raw.end(), part), end; it != end; ++it) {
    ((*it)[1] == "text/plain" ? mail.plain : mail.html) = DecodeBase64((*it)[2].str());
  }
  return mail;
}

// An aiosmtpd of the test's own, and what it received.
class MailServer {
 public:
  explicit MailServer(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{
        "--out",      out_.Path(), "--user",          std::string(kSender),
        "--password", "mail-pass", "--standard-login"};
    args.insert(args.end(), extra.begin(), extra.end());
    server_ = std::make_unique<smtp_test::ServerProcess>("aiosmtpd_server.py", args);
  }
  std::map<std::string, std::string> Settings() const {
    return {{"SMTP_HOST", "127.0.0.1"},
            {"SMTP_PORT", std::to_string(server_->Port())},
            {"SMTP_USER", std::string(kSender)},
            {"SMTP_PASSWORD", "mail-pass"}};
  }
  std::vector<Mail> Messages() const {
    std::vector<Mail> out;
    for (int n = 1;; ++n) {
      const std::string eml = out_ / ("message-" + std::to_string(n) + ".eml");
      const std::string env = out_ / ("envelope-" + std::to_string(n) + ".json");
      if (!smtp_test::FileExists(eml) || !smtp_test::FileExists(env)) break;
      out.push_back(ParseMail(smtp_test::ReadFile(eml), smtp_test::ReadFile(env)));
    }
    return out;
  }
  std::vector<Mail> To(std::string_view address) const {
    std::vector<Mail> out;
    for (Mail& m : Messages()) {
      if (m.to == address) out.push_back(std::move(m));
    }
    return out;
  }
  bool Held() const { return smtp_test::FileExists(out_ / "held"); }

 private:
  smtp_test::TempDir out_;
  std::unique_ptr<smtp_test::ServerProcess> server_;
};

std::map<std::string, std::string> NewsletterSettings(const MailServer& mail) {
  auto settings = mail.Settings();
  settings.insert({{"NEWSLETTER", "on"},
                   {"NEWSLETTER_PER_MINUTE", "1000"},
                   {"NEWSLETTER_SECRET", "0123456789abcdef0123456789abcdef-test"},
                   {"PUBLIC_URL", std::string(kOrigin)}});
  return settings;
}

// The link of `mail` that starts with `prefix`, up to the end of its line.
std::string LinkIn(const std::string& text, std::string_view prefix) {
  const std::size_t at = text.find(prefix);
  if (at == std::string::npos) return {};
  return text.substr(at, text.find_first_of("\r\n", at) - at);
}

// The path of an address on the site ("https://blog.test/a/b" -> "/a/b").
std::string PathOf(const std::string& url) {
  return url.starts_with(kOrigin) ? url.substr(kOrigin.size()) : url;
}

Headers FormFrom(std::string_view client) {
  return {{"Content-Type", "application/x-www-form-urlencoded"},
          {"X-Forwarded-For", std::string(client)}};
}

// A site of its own that mails through an SMTP server of its own, started with
// `Suite::MailArgs()` (none unless the suite says otherwise).
template <typename Suite>
class MailedSiteTest : public SharedSiteTest<Suite> {
 public:
  static std::vector<std::string> MailArgs() { return {}; }
  static SiteOptions Options() {
    mail_ = std::make_unique<MailServer>(Suite::MailArgs());
    return {.settings = NewsletterSettings(*mail_)};
  }
  static void TearDownTestSuite() {
    SharedSiteTest<Suite>::TearDownTestSuite();
    mail_.reset();
  }

 protected:
  static MailServer& mail() { return *mail_; }

 private:
  inline static std::unique_ptr<MailServer> mail_;
};

class WebNewsletter : public MailedSiteTest<WebNewsletter> {
 protected:
  Response SignUp(const std::string& email, std::string_view client, std::string trap = "") {
    return site().Send("POST", "/subscribe", FormFrom(client),
                       EncodeForm({{"email", email}, {"website", trap}}));
  }
  // Signs `email` up and follows its confirmation mail's link: GET shows the button, POST
  // confirms. Returns the token of the link.
  std::string Confirmed(const std::string& email, std::string_view client) {
    EXPECT_EQ(SignUp(email, client).status, 200);
    EXPECT_TRUE(Eventually([&] { return !mail().To(email).empty(); })) << email;
    const auto mails = mail().To(email);
    if (mails.empty()) return {};
    const std::string link =
        LinkIn(mails.back().plain, std::string(kOrigin) + "/subscribe/confirm/");
    // The token is stored in the transaction that notes the mail sent, which commits just
    // after the mail server took the message.
    Response page;
    EXPECT_TRUE(Eventually([&] { return (page = site().Get(PathOf(link))).status == 200; }))
        << page.body;
    EXPECT_TRUE(Contains(page.body, "Подтвердить подписку")) << page.body;
    const Response done = site().Send("POST", PathOf(link));
    EXPECT_EQ(done.status, 200) << done.body;
    EXPECT_TRUE(Contains(done.body, "Подписка подтверждена")) << done.body;
    return link.substr(link.rfind('/') + 1);
  }
  std::string StateOf(const std::string& email) {
    return site().Scalar("SELECT coalesce((SELECT state FROM subscriber WHERE email = " +
                         SqlText(email) + "), 'none')");
  }
  // Adds an article through the editor, public at once; `extra` fields on top.
  Response AddArticle(const std::string& url, const std::string& title,
                      std::vector<std::pair<std::string, std::string>> extra = {}) {
    std::vector<std::pair<std::string, std::string>> fields{
        {"title", title},
        {"url", url},
        {"text", "<p>Текст</p>"},
        {"preview_text", "Коротко о главном"},
        {"image", "/img/cover.png"},
        {"is_active", "on"},
        {"publish_time", "2026-12-01T10:00:00+03:00"}};
    fields.insert(fields.end(), extra.begin(), extra.end());
    return site().AdminPost("/admin/article/add", EncodeForm(fields));
  }
  std::string Rows(const std::string& url, const std::string& kind = "announcement") {
    return site().Scalar(
        "SELECT count(*) FROM outbox o JOIN article a ON a.id = o.article_id "
        "WHERE a.url = " +
        SqlText(url) + " AND o.kind = " + SqlText(kind));
  }
};

// The whole way: a sign-up, its one confirmation mail, the link's page that changes nothing,
// the button that confirms; the token kept only as its hash and good once.
TEST_F(WebNewsletter, SignUpIsConfirmedByTheMailedLinkOnly) {
  const Response r = SignUp("Reader.One@Example.TEST", "203.0.113.1");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(Contains(r.body, "Проверьте почту")) << r.body;
  EXPECT_EQ(StateOf("Reader.One@example.test"), "pending");

  ASSERT_TRUE(Eventually([&] { return !mail().To("Reader.One@example.test").empty(); }));
  const Mail m = mail().To("Reader.One@example.test").front();
  EXPECT_EQ(DecodedWords(m.Field("Subject")),
            "Подтвердите подписку на «Кворвейл — заметки программиста»")
      << m.head;
  EXPECT_TRUE(Contains(m.Field("Content-Type"), "multipart/alternative")) << m.head;
  const std::string link = LinkIn(m.plain, std::string(kOrigin) + "/subscribe/confirm/");
  ASSERT_FALSE(link.empty()) << m.plain;
  EXPECT_TRUE(Contains(m.html, link)) << m.html;
  // The page of the link only asks; a scanner that opens it confirms nothing. (The token is
  // stored as the mail is noted sent, just after the mail server took it.)
  Response page;
  EXPECT_TRUE(Eventually([&] { return (page = site().Get(PathOf(link))).status == 200; }));
  const std::string token = link.substr(link.rfind('/') + 1);
  EXPECT_EQ(
      site().Scalar("SELECT token_hash FROM subscriber WHERE email = 'Reader.One@example.test'"),
      SHA256Hex(token));
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM subscriber WHERE token_hash = " + SqlText(token)),
            "0");
  EXPECT_EQ(page.Header("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(StateOf("Reader.One@example.test"), "pending");
  const Response done = site().Send("POST", PathOf(link));
  EXPECT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(StateOf("Reader.One@example.test"), "confirmed");
  EXPECT_EQ(site().Scalar("SELECT confirmed_how FROM subscriber WHERE email = "
                          "'Reader.One@example.test'"),
            "link");

  // Used once; an unknown token and a link past 48 hours lead nowhere either.
  EXPECT_EQ(site().Send("POST", PathOf(link)).status, 404);
  EXPECT_EQ(site().Get("/subscribe/confirm/" + std::string(32, 'a')).status, 404);
  EXPECT_EQ(site().Get("/subscribe/confirm/not-a-token").status, 404);
  SignUp("late@example.test", "203.0.113.1");
  ASSERT_TRUE(Eventually([&] {
    return !mail().To("late@example.test").empty() &&
           site().Scalar(
               "SELECT count(*) FROM subscriber WHERE email = 'late@example.test' AND "
               "token_hash IS NOT NULL") == "1";
  }));
  const std::string late = LinkIn(mail().To("late@example.test").front().plain,
                                  std::string(kOrigin) + "/subscribe/confirm/");
  site().Exec(
      "UPDATE subscriber SET token_expires = now() - interval '1 second' WHERE email = "
      "'late@example.test'");
  EXPECT_EQ(site().Get(PathOf(late)).status, 404);
  EXPECT_EQ(site().Send("POST", PathOf(late)).status, 404);
  EXPECT_EQ(StateOf("late@example.test"), "pending");
}

// Whatever became of the address, the answer is the same page; a confirmed address and one
// asked for a moment ago get no more mail. Only the address and its state are stored.
TEST_F(WebNewsletter, TheAnswerTellsNothingAndAnAddressGetsOneMailInTenMinutes) {
  Confirmed("known@example.test", "203.0.113.2");
  const Response fresh = SignUp("fresh@example.test", "203.0.113.2");
  const Response again = SignUp("fresh@example.test", "203.0.113.2");
  const Response known = SignUp("known@example.test", "203.0.113.2");
  EXPECT_EQ(fresh.status, 200);
  EXPECT_EQ(again.body, fresh.body);
  EXPECT_EQ(known.body, fresh.body);
  // A later sign-up's mail goes out after theirs: by then every one due has gone.
  SignUp("marker@example.test", "203.0.113.3");
  ASSERT_TRUE(Eventually([&] { return !mail().To("marker@example.test").empty(); }));
  EXPECT_EQ(mail().To("fresh@example.test").size(), 1u);
  EXPECT_EQ(mail().To("known@example.test").size(), 1u);
  EXPECT_EQ(StateOf("known@example.test"), "confirmed");
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM subscriber WHERE lower(email) = "
                          "'fresh@example.test'"),
            "1");
}

// A filled trap field, a malformed or too long address: nothing is stored, nothing mailed.
// The trap's answer is a reader's; a malformed address shows the form again.
TEST_F(WebNewsletter, TrapsAndMalformedAddressesStoreNothing) {
  const std::string before = site().Scalar("SELECT count(*) FROM subscriber");
  const Response trapped = SignUp("robot@example.test", "203.0.113.4", "http://spam.example");
  EXPECT_EQ(trapped.status, 200);
  EXPECT_TRUE(Contains(trapped.body, "Проверьте почту"));
  struct Case {
    std::string email;
  };
  const Case cases[] = {
      {""},
      {"no-at-sign"},
      {"two@@example.test"},
      {"user@localhost"},
      {"user@exa mple.test"},
      {".dot@example.test"},
      {"user@-example.test"},
      {"юзер@example.test"},
      {std::string(64, 'a') + "@" + std::string(186, 'b') + ".test"},  // 255 characters
      {std::string(65, 'a') + "@example.test"},
      {"user@example.test\r\nBcc: other@example.test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email);
    const Response r = SignUp(c.email, "203.0.113.5");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(Contains(r.body, "Адрес почты указан неверно")) << r.body;
  }
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM subscriber"), before);
}

// At most five sign-ups an hour from one client; the client is the one the trusted proxy
// names, not what the client adds in front; another client is not held up.
TEST_F(WebNewsletter, OneClientSignsUpAFewTimesAnHour) {
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(SignUp("burst" + std::to_string(i) + "@example.test", "203.0.113.6").status, 200);
  }
  const Response sixth = SignUp("burst5@example.test", "198.51.100.1, 203.0.113.6");
  EXPECT_EQ(sixth.status, 429) << sixth.body;
  EXPECT_EQ(sixth.Header("Retry-After"), "3600");
  EXPECT_EQ(StateOf("burst5@example.test"), "none");
  EXPECT_EQ(SignUp("other@example.test", "203.0.113.7").status, 200);
}

// A first publication mails every confirmed subscriber once, with what mail programs need to
// leave at once; later saves mail nobody again. Leaving: the page's GET changes nothing, its
// button and the one-click POST leave; a forged code leads nowhere.
TEST_F(WebNewsletter, AFirstPublicationIsAnnouncedOnceAndReadersLeave) {
  Confirmed("first@example.test", "203.0.113.8");
  Confirmed("second@example.test", "203.0.113.8");
  SignUp("pending@example.test", "203.0.113.8");
  const Response added = AddArticle("new-post", "Новая статья");
  ASSERT_EQ(added.status, 302) << added.body;
  ASSERT_TRUE(Eventually([&] {
    return mail().To("first@example.test").size() == 2 &&
           mail().To("second@example.test").size() == 2;
  }));
  const Mail m = mail().To("first@example.test").back();
  const std::string id = site().Scalar(
      "SELECT o.id FROM outbox o JOIN subscriber s ON s.id = o.subscriber_id WHERE s.email = "
      "'first@example.test' AND o.kind = 'announcement'");
  EXPECT_EQ(m.Field("Subject"), "=?UTF-8?B?0J3QvtCy0LDRjyDRgdGC0LDRgtGM0Y8=?=");
  EXPECT_EQ(m.Field("Message-ID"), "<announcement." + id + "@blog.test>");
  EXPECT_FALSE(m.Field("Date").empty());
  EXPECT_TRUE(Contains(m.Field("Content-Type"), "multipart/alternative")) << m.head;
  EXPECT_EQ(m.Field("List-Unsubscribe-Post"), "List-Unsubscribe=One-Click");
  const std::string leave = m.Field("List-Unsubscribe");
  ASSERT_TRUE(leave.starts_with("<" + std::string(kOrigin) + "/unsubscribe/")) << leave;
  EXPECT_FALSE(Contains(leave, "first")) << "no address in a link";
  EXPECT_TRUE(Contains(m.plain, std::string(kOrigin) + "/article/new-post")) << m.plain;
  EXPECT_TRUE(Contains(m.plain, "Коротко о главном")) << m.plain;
  EXPECT_TRUE(Contains(m.html, "src=\"" + std::string(kOrigin) + "/img/cover.png\"")) << m.html;
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM outbox o JOIN subscriber s ON s.id = "
                          "o.subscriber_id WHERE s.email = 'pending@example.test' AND o.kind = "
                          "'announcement'"),
            "0");
  const std::string confirmed =
      site().Scalar("SELECT count(*) FROM subscriber WHERE state = 'confirmed'");
  EXPECT_EQ(Rows("new-post"), confirmed);

  // Later saves, and a publication after a withdrawal, announce nothing again.
  const std::string article = site().Scalar("SELECT id FROM article WHERE url = 'new-post'");
  for (const char* active : {"on", "", "on"}) {
    const Response saved =
        site().AdminPost("/admin/article/edit/" + article,
                         EncodeForm({{"title", "Новая статья"},
                                     {"url", "new-post"},
                                     {"text", "<p>Ещё</p>"},
                                     {"image", "/img/cover.png"},
                                     {"is_active", active},
                                     {"publish_time", "2026-12-01T10:00:00+03:00"}}));
    ASSERT_EQ(saved.status, 302) << saved.body;
  }
  EXPECT_EQ(Rows("new-post"), confirmed);

  // Leaving by the link: GET asks, POST leaves.
  const std::string path = PathOf(leave.substr(1, leave.size() - 2));
  const Response ask = site().Get(path);
  EXPECT_EQ(ask.status, 200);
  EXPECT_TRUE(Contains(ask.body, "Отписаться")) << ask.body;
  EXPECT_EQ(StateOf("first@example.test"), "confirmed");
  const Response left = site().Send("POST", path);
  EXPECT_EQ(left.status, 200);
  EXPECT_TRUE(Contains(left.body, "Вы отписались")) << left.body;
  EXPECT_EQ(StateOf("first@example.test"), "unsubscribed");
  EXPECT_TRUE(Contains(site().Get(path).body, "Вы отписались"));

  // The one-click POST of a mail program (RFC 8058), without a login or a page.
  const std::string other = mail().To("second@example.test").back().Field("List-Unsubscribe");
  const std::string other_path = PathOf(other.substr(1, other.size() - 2));
  const Response one_click =
      site().Send("POST", other_path, {{"Content-Type", "application/x-www-form-urlencoded"}},
                  "List-Unsubscribe=One-Click");
  EXPECT_EQ(one_click.status, 200);
  EXPECT_EQ(StateOf("second@example.test"), "unsubscribed");

  // A code this site did not sign, or another subscriber's id with this one's signature.
  const std::string sub = other_path.substr(other_path.rfind('/') + 1);
  const std::string signature = sub.substr(sub.find('-'));
  const std::string pending_id =
      site().Scalar("SELECT id FROM subscriber WHERE email = 'pending@example.test'");
  for (const std::string& code : {pending_id + signature, sub + "0", std::string("1-abc")}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(site().Get("/unsubscribe/" + code).status, 404);
    EXPECT_EQ(site().Send("POST", "/unsubscribe/" + code).status, 404);
  }
  EXPECT_EQ(StateOf("pending@example.test"), "pending");

  // Those who left get no more.
  ASSERT_EQ(AddArticle("after", "После").status, 302);
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM outbox o JOIN subscriber s ON s.id = "
                          "o.subscriber_id JOIN article a ON a.id = o.article_id WHERE a.url = "
                          "'after' AND s.email IN ('first@example.test', 'second@example.test')"),
            "0");
  EXPECT_FALSE(Contains(site().ServerLog(), "@example.test")) << "no address in the log";
}

// The owner unticks "Разослать подписчикам": the publication mails nobody. A scheduled
// article is announced when the switch makes it public.
TEST_F(WebNewsletter, TheOwnersChoiceAndTheScheduledSwitch) {
  Confirmed("choice@example.test", "203.0.113.10");
  const Response form = site().Owner("GET", "/admin/article/add");
  EXPECT_TRUE(
      Contains(form.body, "name=\"announce\" value=\"on\" checked=\"\"> Разослать подписчикам"))
      << form.body;
  ASSERT_EQ(AddArticle("quiet", "Тихая", {{"announce_offered", "1"}}).status, 302);
  EXPECT_EQ(Rows("quiet"), "0");
  const std::string quiet = site().Scalar("SELECT id FROM article WHERE url = 'quiet'");
  EXPECT_FALSE(
      Contains(site().Owner("GET", "/admin/article/edit/" + quiet).body, "Разослать подписчикам"))
      << "offered only before the first publication";

  ASSERT_EQ(AddArticle("later", "Позже", {{"publish_time", "2030-01-01T10:00:00+03:00"}}).status,
            302);
  EXPECT_EQ(Rows("later"), "0");
  site().Schedule(std::stoll(site().Scalar("SELECT id FROM article WHERE url = 'later'")),
                  "-1 second");
  const std::string confirmed =
      site().Scalar("SELECT count(*) FROM subscriber WHERE state = 'confirmed'");
  ASSERT_TRUE(Eventually([&] { return Rows("later") == confirmed; }));
}

// The owner's page: the counts by state, a search, removal with the subscriber's outbox rows,
// the CSV export (a formula-looking address defused), and each announcement's counts.
TEST_F(WebNewsletter, TheOwnerSeesCountsSearchesRemovesAndExports) {
  site().Exec("TRUNCATE subscriber, outbox RESTART IDENTITY CASCADE");
  site().Exec(
      "INSERT INTO subscriber (email, state, confirmed_at, confirmed_how) VALUES "
      "('alpha@example.test', 'confirmed', '2026-12-01 09:00:00+00', 'link'), "
      "('=cmd|x@example.test', 'confirmed', '2026-12-02 09:00:00+00', 'link')");
  site().Exec(
      "INSERT INTO subscriber (email, state) VALUES ('beta@example.test', 'pending'), "
      "('gamma@example.test', 'unsubscribed'), ('delta@example.test', 'bounced')");
  EXPECT_EQ(site().Get("/admin/subscribers").status, 401);
  const Response page = site().Owner("GET", "/admin/subscribers");
  ASSERT_EQ(page.status, 200) << page.body;
  for (const std::string_view count :
       {"<dt>Подписаны</dt><dd>2</dd>", "<dt>Ждут подтверждения</dt><dd>1</dd>",
        "<dt>Отписались</dt><dd>1</dd>", "<dt>Адрес не принимает почту</dt><dd>1</dd>"}) {
    EXPECT_TRUE(Contains(page.body, count)) << count;
  }
  const Response found = site().Owner("GET", "/admin/subscribers?q=ALPHA");
  EXPECT_TRUE(Contains(found.body, "alpha@example.test"));
  EXPECT_FALSE(Contains(found.body, "beta@example.test"));
  EXPECT_TRUE(Contains(found.body, "Найдено адресов: 1"));

  const Response csv = site().Owner("GET", "/admin/subscribers.csv");
  ASSERT_EQ(csv.status, 200);
  EXPECT_EQ(csv.Header("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(csv.Header("Content-Disposition"), "attachment; filename=\"subscribers.csv\"");
  EXPECT_EQ(csv.body,
            "email,state,confirmed_at,confirmed_how\r\n"
            "alpha@example.test,confirmed,2026-12-01T12:00:00+03:00,link\r\n"
            "'=cmd|x@example.test,confirmed,2026-12-02T12:00:00+03:00,link\r\n"
            "beta@example.test,pending,,\r\n"
            "gamma@example.test,unsubscribed,,\r\n"
            "delta@example.test,bounced,,\r\n");

  ASSERT_EQ(AddArticle("counted", "Посчитанная").status, 302);
  ASSERT_TRUE(Eventually(
      [&] { return site().Scalar("SELECT count(*) FROM outbox WHERE state = 'sent'") == "2"; }));
  const Response counted = site().Owner("GET", "/admin/subscribers");
  EXPECT_TRUE(Contains(counted.body, "Посчитанная</a></td>")) << counted.body;
  EXPECT_TRUE(Contains(counted.body, "<td class=\"num\" data-label=\"Отправлено\">2</td>"))
      << counted.body;

  const std::string alpha =
      site().Scalar("SELECT id FROM subscriber WHERE email = 'alpha@example.test'");
  EXPECT_EQ(site().AdminPost("/admin/subscribers/delete/" + alpha, "").status, 302);
  EXPECT_EQ(StateOf("alpha@example.test"), "none");
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM outbox WHERE subscriber_id = " + alpha), "0");
  EXPECT_EQ(site().AdminPost("/admin/subscribers/delete/" + alpha, "").status, 302);
}

// A mail server that refuses an address for good (550 to RCPT TO): the row fails, the address
// is marked and mailed no more; the others are sent; the log names the subscriber by its id.
TEST_F(WebNewsletter, ARefusedAddressBouncesAndIsMailedNoMore) {
  site().Exec(
      "INSERT INTO subscriber (email, state, confirmed_at, confirmed_how) VALUES "
      "('refused@example.test', 'confirmed', now(), 'link'), "
      "('taken@example.test', 'confirmed', now(), 'link')");
  ASSERT_EQ(AddArticle("bounced", "Отказ").status, 302);
  const std::string refused =
      site().Scalar("SELECT id FROM subscriber WHERE email = 'refused@example.test'");
  const std::string row_state =
      "SELECT state FROM outbox WHERE kind = 'announcement' AND "
      "subscriber_id = " +
      refused;
  ASSERT_TRUE(Eventually([&] { return site().Scalar(row_state) == "failed"; }));
  EXPECT_EQ(StateOf("refused@example.test"), "bounced");
  ASSERT_TRUE(Eventually([&] { return mail().To("taken@example.test").size() == 1; }));
  EXPECT_TRUE(Contains(site().ServerLog(), "subscriber " + refused +
                                               "'s address was refused for good (the server "
                                               "answered 550 to RCPT TO)"))
      << site().ServerLog();
  EXPECT_FALSE(Contains(site().ServerLog(), "refused@example.test"));
  ASSERT_EQ(AddArticle("after-bounce", "После отказа").status, 302);
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM outbox o JOIN article a ON a.id = o.article_id "
                          "WHERE a.url = 'after-bounce' AND o.subscriber_id = " +
                          refused),
            "0");
}

// Two instances on one database, both sending: every subscriber gets the announcement once.
class WebNewsletterInstances : public MailedSiteTest<WebNewsletterInstances> {};

constexpr int kSubscribers = 40;

void AddConfirmed(Site& site, int n) {
  site.Exec(
      "INSERT INTO subscriber (email, state, confirmed_at, confirmed_how) SELECT 'reader' "
      "|| i || '@example.test', 'confirmed', now(), 'link' FROM generate_series(1, " +
      std::to_string(n) + ") i");
}

// Each of `n` readers got the announcement of `url` exactly once, and nobody else did.
void ExpectOneEach(const MailServer& mail, int n) {
  std::map<std::string, int> got;
  for (const Mail& m : mail.Messages()) ++got[m.to];
  EXPECT_EQ(got.size(), static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) {
    EXPECT_EQ(got["reader" + std::to_string(i) + "@example.test"], 1) << i;
  }
}

TEST_F(WebNewsletterInstances, TheAnnouncementArrivesOnceThroughTwoInstances) {
  auto second = site().StartInstance();
  ASSERT_TRUE(second) << second.error().Text();
  AddConfirmed(site(), kSubscribers);
  const Response added = site().AdminPost(
      "/admin/article/add", EncodeForm({{"title", "Для всех"},
                                        {"url", "for-all"},
                                        {"text", "<p>Текст</p>"},
                                        {"image", "/img/cover.png"},
                                        {"is_active", "on"},
                                        {"publish_time", "2026-12-01T10:00:00+03:00"}}));
  ASSERT_EQ(added.status, 302) << added.body;
  ASSERT_TRUE(Eventually([&] {
    return site().Scalar("SELECT count(*) FROM outbox WHERE state = 'sent'") ==
           std::to_string(kSubscribers);
  }));
  ExpectOneEach(mail(), kSubscribers);
}

// A server killed while a mail server stalls in the middle of a run, started again: every
// subscriber gets the announcement once, none lost, none twice.
class WebNewsletterKilled : public MailedSiteTest<WebNewsletterKilled> {
 public:
  static std::vector<std::string> MailArgs() { return {"--hold-rcpt", "7"}; }
};

TEST_F(WebNewsletterKilled, NothingIsLostOrSentTwice) {
  constexpr int kReaders = 15;
  AddConfirmed(site(), kReaders);
  const Response added = site().AdminPost(
      "/admin/article/add", EncodeForm({{"title", "Прерванная"},
                                        {"url", "killed"},
                                        {"text", "<p>Текст</p>"},
                                        {"image", "/img/cover.png"},
                                        {"is_active", "on"},
                                        {"publish_time", "2026-12-01T10:00:00+03:00"}}));
  ASSERT_EQ(added.status, 302) << added.body;
  ASSERT_TRUE(Eventually([&] { return mail().Held(); }));
  EXPECT_EQ(mail().Messages().size(), 7u);
  auto restarted = site().Restart();
  ASSERT_TRUE(restarted) << restarted.error().Text();
  ASSERT_TRUE(Eventually([&] {
    return site().Scalar("SELECT count(*) FROM outbox WHERE state = 'sent'") ==
           std::to_string(kReaders);
  }));
  ExpectOneEach(mail(), kReaders);
}

// A webhook receiver of the test's own: /hook takes calls, /moved sends them elsewhere.
class Receiver {
 public:
  struct Call {
    std::string path, type, signature, delivery, event, body;
  };
  Receiver() {
    auto take = [this](platform::http::Ctx& ctx) -> platform::error::Status {
      std::lock_guard lock(mu_);
      calls_.push_back({std::string(ctx.Path()), std::string(ctx.Header("Content-Type")),
                        std::string(ctx.Header("X-Quorvale-Signature")),
                        std::string(ctx.Header("X-Quorvale-Delivery")),
                        std::string(ctx.Header("X-Quorvale-Event")), std::string(ctx.Body())});
      return ctx.Path() == "/moved" ? ctx.Redirect("/elsewhere") : ctx.Send("ok");
    };
    server_.app().Post("/hook", take);
    server_.app().Post("/moved", take);
    server_.app().Post("/elsewhere", take);
    server_.Start();
  }
  std::string URL(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + std::string(path);
  }
  std::vector<Call> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  platform::http::testing::TestServer server_;
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

constexpr std::string_view kWebhookSecret = "webhook-secret-of-at-least-32-characters";

class WebWebhooks : public SharedSiteTest<WebWebhooks> {
 public:
  static SiteOptions Options() {
    receiver_ = std::make_unique<Receiver>();
    return {
        .settings = {{"PUBLIC_URL", std::string(kOrigin)},
                     {"WEBHOOK_URLS", receiver_->URL("/hook") + ", " + receiver_->URL("/moved")},
                     {"WEBHOOK_SECRET", std::string(kWebhookSecret)}}};
  }
  static void TearDownTestSuite() {
    SharedSiteTest::TearDownTestSuite();
    receiver_.reset();
  }

 protected:
  inline static std::unique_ptr<Receiver> receiver_;
};

// A first publication calls each address once, signed; a redirect is never followed (the
// call fails for good); later saves call nobody again.
TEST_F(WebWebhooks, EachAddressGetsOneSignedCall) {
  const auto form = [](std::string_view text) {
    return EncodeForm({{"title", "Вебхук"},
                       {"url", "hooked"},
                       {"text", std::string(text)},
                       {"preview_text", "Анонс"},
                       {"image", "/img/cover.png"},
                       {"is_active", "on"},
                       {"publish_time", "2026-12-01T10:00:00+03:00"}});
  };
  ASSERT_EQ(site().AdminPost("/admin/article/add", form("<p>Текст</p>")).status, 302);
  ASSERT_TRUE(Eventually(
      [&] { return site().Scalar("SELECT count(*) FROM outbox WHERE state <> 'queued'") == "2"; }));
  const auto calls = receiver_->Calls();
  ASSERT_EQ(calls.size(), 2u);
  const std::string hook = receiver_->URL("/hook");
  EXPECT_EQ(site().Scalar("SELECT state FROM outbox WHERE target = " + SqlText(hook)), "sent");
  EXPECT_EQ(site().Scalar("SELECT state FROM outbox WHERE target <> " + SqlText(hook)), "failed");
  for (const auto& call : calls) {
    SCOPED_TRACE(call.path);
    EXPECT_NE(call.path, "/elsewhere");
    EXPECT_EQ(call.type, "application/json");
    EXPECT_EQ(call.event, "article.published");
    EXPECT_EQ(call.signature, "sha256=" + HMACSHA256Hex(kWebhookSecret, call.body));
    const auto body = boost::json::parse(call.body).as_object();
    EXPECT_EQ(body.at("title").as_string(), "Вебхук");
    EXPECT_EQ(body.at("url").as_string(), std::string(kOrigin) + "/article/hooked");
    EXPECT_EQ(body.at("preview").as_string(), "Анонс");
    EXPECT_EQ(body.at("cover").as_string(), std::string(kOrigin) + "/img/cover.png");
    EXPECT_EQ(body.at("published_at").as_string(), "2026-12-01T10:00:00+03:00");
    EXPECT_EQ(call.delivery, std::to_string(body.at("delivery").as_int64()));
  }
  const std::string id = site().Scalar("SELECT id FROM article WHERE url = 'hooked'");
  ASSERT_EQ(site().AdminPost("/admin/article/edit/" + id, form("<p>Ещё</p>")).status, 302);
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM outbox"), "2");
  EXPECT_FALSE(Contains(site().ServerLog(), kWebhookSecret));
}

// Off by default: no routes, no form in the pages' foot, no rows on publication.
class WebNewsletterOff : public SharedSiteTest<WebNewsletterOff> {
 public:
  static SiteOptions Options() { return {}; }
};

TEST_F(WebNewsletterOff, NothingOfItShows) {
  site().InsertArticle({.url = "plain", .title = "Просто"});
  EXPECT_FALSE(Contains(site().Get("/").body, "/subscribe"));
  EXPECT_FALSE(Contains(site().Get("/article/plain").body, "/subscribe"));
  EXPECT_EQ(site().Send("POST", "/subscribe", FormFrom("203.0.113.1"), "email=a%40b.test").status,
            404);
  EXPECT_EQ(site().Get("/unsubscribe/1-00").status, 404);
  EXPECT_FALSE(Contains(site().Owner("GET", "/admin/article/add").body, "Разослать"));
}

}  // namespace
}  // namespace blog::tests::webapp

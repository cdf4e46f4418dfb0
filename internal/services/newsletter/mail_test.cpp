/*
 * Checks the two composed mails and the link helpers by taking a finished message apart again.
 * Head gives the header lines as they stand in the message, by way of Lines, while Part finds one
 * body by its Content-Type and undoes its Base64, so that the tests compare the texts a reader
 * would see. kSite and kNow are fixed, which makes the expected Date and Message-ID values
 * constants.
 */
#include "internal/services/newsletter/mail.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace blog::services::newsletter {
namespace {

// The title is not ASCII on purpose: it makes the From header need an encoded word.
const MailSite kSite{"Кворвейл", "https://quorvale.ru", "robot@quorvale.ru"};
// 2026-12-01T12:00:00Z.
const auto kNow = std::chrono::system_clock::from_time_t(1796126400);

// Splits at CRLF and drops the separators: "a\r\n\r\nb" gives "a", "" and "b". A CRLF at the very
// end adds no empty line, and a last line without one is kept, since substr cuts an overlong count
// at the end of the text.
std::vector<std::string> Lines(const std::string& message) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < message.size();) {
    const std::size_t end = message.find("\r\n", at);
    lines.push_back(message.substr(at, end - at));
    at = end == std::string::npos ? message.size() : end + 2;
  }
  return lines;
}

// The header block's lines, up to the first empty one.
std::vector<std::string> Head(const std::string& message) {
  std::vector<std::string> lines = Lines(message);
  // With no empty line in the message, find gives end() and every line stays.
  lines.resize(std::find(lines.begin(), lines.end(), "") - lines.begin());
  return lines;
}

// The decoded body of the part of `type` (its Base64 lines joined).
std::string Part(const std::string& message, std::string_view type) {
  const std::string marker = "Content-Type: " + std::string(type) + "; charset=UTF-8\r\n";
  std::size_t at = message.find(marker);
  if (at == std::string::npos) return {};
  at = message.find("\r\n\r\n", at) + 4;
  std::string base64;
  // The body ends at the next boundary, a line that starts with "--"; standard Base64 has no '-',
  // so no line of data can be taken for it.
  for (std::size_t end; (end = message.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string line = message.substr(at, end - at);
    if (line.starts_with("--")) break;
    base64 += line;
  }
  std::string out(base64.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(base64.data()),
                                static_cast<int>(base64.size()));
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  // EVP_DecodeBlock counts the padding as zero bytes, three for each four characters, so one byte
  // goes for each '='. "TQ==" decodes to three bytes, and dropping two leaves "M".
  while (!base64.empty() && base64.back() == '=') {
    base64.pop_back();
    out.pop_back();
  }
  return out;
}

bool Has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(AnnouncementMail, HeadersOfAListMailAndBothForms) {
  models::ArticlePreview a;
  a.ID = 7;
  a.URL = "coroutines";
  // The '&' and the angle brackets must come through unchanged in the plain text and escaped in
  // the HTML, which the checks below tell apart.
  a.Title = "Корутины & <ожидание>";
  a.PreviewText = "Как ждать без потоков";
  a.Image = "/media/cover.png";
  auto at = platform::time::ParseRFC3339("2026-12-01T15:00:00+03:00");
  ASSERT_TRUE(at);
  a.PublishTime = *at;
  const std::string leave = "https://quorvale.ru/unsubscribe/42-28eb8e824ca250a9abcea394aa12494c";
  const std::string mail = AnnouncementMail(kSite, "reader@example.org", a, leave, 1234, kNow);
  // The whole list is compared, so a header added, lost or moved fails the test, not only a
  // changed value.
  EXPECT_EQ(
      Head(mail),
      (std::vector<std::string>{
          "From: =?UTF-8?B?0JrQstC+0YDQstC10LnQuw==?= <robot@quorvale.ru>",
          "To: reader@example.org",
          "Subject: =?UTF-8?B?0JrQvtGA0YPRgtC40L3RiyAmIDzQvtC20LjQtNCw0L3QuNC1Pg==?=",
          "Date: Tue, 01 Dec 2026 12:00:00 +0000", "Message-ID: <announcement.1234@quorvale.ru>",
          "List-Id: <newsletter.quorvale.ru>", "List-Unsubscribe: <" + leave + ">",
          "List-Unsubscribe-Post: List-Unsubscribe=One-Click", "MIME-Version: 1.0",
          "Content-Type: multipart/alternative; boundary=\"=_alternative_=\""}));
  const std::string plain = Part(mail, "text/plain");
  EXPECT_TRUE(Has(plain, "Корутины & <ожидание>\n1 декабря 2026\n\nКак ждать без потоков\n"));
  EXPECT_TRUE(Has(plain, "Читать статью: https://quorvale.ru/article/coroutines\n"));
  EXPECT_TRUE(Has(plain, "Отписаться: " + leave + "\n"));
  const std::string html = Part(mail, "text/html");
  EXPECT_TRUE(Has(html, "Корутины &amp; &lt;ожидание&gt;</a></h1>"));
  EXPECT_TRUE(Has(html, "<img src=\"https://quorvale.ru/media/cover.png\""));
  EXPECT_TRUE(Has(html, "href=\"https://quorvale.ru/article/coroutines\""));
  EXPECT_TRUE(Has(html, "<a href=\"" + leave + "\" style=\"color:#57606a\">Отписаться</a>"));
}

TEST(ConfirmationMail, CarriesTheLinkAndNoListHeaders) {
  const std::string link = "https://quorvale.ru/subscribe/confirm/0123456789abcdef0123456789abcdef";
  const std::string mail = ConfirmationMail(kSite, "reader@example.org", link, 9, kNow);
  const auto head = Head(mail);
  EXPECT_NE(std::find(head.begin(), head.end(), "Message-ID: <confirmation.9@quorvale.ru>"),
            head.end());
  for (const auto& line : head) EXPECT_FALSE(line.starts_with("List-")) << line;
  // The 48 hours of the text are those of kTokenLife in sender.cpp; a change of one needs the
  // other.
  EXPECT_TRUE(Has(Part(mail, "text/plain"), link + "\n\nСсылка действует 48 часов."));
  EXPECT_TRUE(Has(Part(mail, "text/html"), "<a href=\"" + link + "\""));
}

TEST(MailLinks, HostsAndAbsoluteAddresses) {
  EXPECT_EQ(HostOf("https://quorvale.ru"), "quorvale.ru");
  EXPECT_EQ(HostOf("https://quorvale.ru:8443"), "quorvale.ru");
  // An IPv6 host loses its brackets along with the port.
  EXPECT_EQ(HostOf("http://[::1]:8080"), "::1");
  EXPECT_EQ(Absolute("https://q.ru", "/img/a.png"), "https://q.ru/img/a.png");
  EXPECT_EQ(Absolute("https://q.ru", "img/a.png"), "https://q.ru/img/a.png");
  EXPECT_EQ(Absolute("https://q.ru", "https://cdn.example/a.png"), "https://cdn.example/a.png");
  // An address that starts with "//" names another host, so it must get a scheme and not be put
  // under the origin like "/img/a.png".
  EXPECT_EQ(Absolute("https://q.ru", "//cdn.example/a.png"), "https://cdn.example/a.png");
}

}  // namespace
}  // namespace blog::services::newsletter

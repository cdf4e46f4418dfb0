/*
 * Builds the newsletter's two messages, the request to confirm and the announcement of an article,
 * each as plain text and HTML with the same substance. Small helpers produce the page, button,
 * footer and message id, and the platform's SMTP functions prepare header values and join the
 * parts. Text from the site or the article goes raw into the plain version and escaped into the
 * HTML one. Nothing is sent or stored here; the caller gets the finished message as a string.
 */
#include "internal/services/newsletter/mail.h"

#include <vector>

#include "internal/helpers/datetime/datetime.h"
#include "platform/html/escape.h"
#include "platform/smtp/message.h"

namespace blog::services::newsletter {

using platform::html::Escaped;
using platform::smtp::HeaderField;
using platform::smtp::HeaderText;

namespace {

// The page around a mail's HTML: plain markup with inline styles, as mail programs show it.
std::string HTMLPage(std::string_view title, std::string_view content) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width, initial-scale=1\"><title>";
  page += Escaped(title);
  page +=
      "</title></head>\n<body style=\"margin:0;padding:0;background:#f4f4f7\">\n<div "
      "style=\"max-width:600px;margin:0 auto;padding:24px 16px;font-family:-apple-system,'Segoe "
      "UI',Roboto,Arial,sans-serif;font-size:16px;line-height:1.5;color:#1f2328\">\n";
  // Inserted as it stands, unlike the title, so callers must escape whatever text they put into
  // the content.
  page += content;
  page += "</div>\n</body></html>\n";
  return page;
}

std::string Button(std::string_view url, std::string_view text) {
  return "<p style=\"margin:0 0 24px\"><a href=\"" + Escaped(url) +
         "\" style=\"display:inline-block;padding:10px 18px;background:#4f46e5;color:#ffffff;"
         "text-decoration:none;border-radius:6px\">" +
         Escaped(text) + "</a></p>\n";
}

// Takes markup, not text, because the announcement's footer holds a link; callers escape the
// values inside. Button, by contrast, escapes both of its arguments itself.
std::string Small(std::string_view html) {
  return "<p style=\"margin:0;font-size:13px;color:#57606a\">" + std::string(html) + "</p>\n";
}

std::string MessageID(std::string_view kind, std::int64_t row, std::string_view origin) {
  return "<" + std::string(kind) + "." + std::to_string(row) + "@" + HostOf(origin) + ">";
}

}  // namespace

std::string HostOf(std::string_view origin) {
  std::string_view host = origin.substr(std::min(origin.size(), origin.find("://") + 3));
  // A bracketed IPv6 host is handled first because its own colons would be taken for the port's:
  // "[::1]:8080" gives "::1".
  if (host.starts_with('[')) return std::string(host.substr(1, host.find(']') - 1));
  return std::string(host.substr(0, host.find(':')));
}

std::string Absolute(std::string_view origin, std::string_view link) {
  if (link.starts_with("https://") || link.starts_with("http://")) return std::string(link);
  if (link.starts_with("//")) return "https:" + std::string(link);
  return std::string(origin) + (link.starts_with('/') ? "" : "/") + std::string(link);
}

std::string ConfirmationMail(const MailSite& site, std::string_view to,
                             std::string_view confirm_url, std::int64_t row,
                             std::chrono::system_clock::time_point now) {
  const std::string subject = "Подтвердите подписку на «" + site.title + "»";
  // The wording, with its 48 hours, is repeated in the HTML below; change both together.
  const std::string plain =
      "Здравствуйте!\n\nС этим адресом подписались на новые статьи блога «" + site.title +
      "». Чтобы получать письма о новых статьях, подтвердите подписку по ссылке:\n\n" +
      std::string(confirm_url) +
      "\n\nСсылка действует 48 часов. Если вы не подписывались, ничего делать не нужно: без "
      "подтверждения писем не будет.\n";
  const std::string html =
      HTMLPage(subject,
               "<p style=\"margin:0 0 16px\">Здравствуйте!</p>\n<p style=\"margin:0 0 16px\">С "
               "этим адресом подписались на новые статьи блога «" +
                   Escaped(site.title) +
                   "». Чтобы получать письма о новых статьях, подтвердите подписку.</p>\n" +
                   Button(confirm_url, "Подтвердить подписку") +
                   Small("Ссылка действует 48 часов. Если вы не подписывались, ничего делать не "
                         "нужно: без подтверждения писем не будет."));
  const std::string from = platform::smtp::Mailbox(site.title, site.from);
  const std::string date = platform::smtp::DateText(now);
  const std::string id = MessageID("confirmation", row, site.origin);
  const std::string subject_text = HeaderText(subject);
  // Auto-Submitted marks the mail as machine-made, which tells automatic responders not to answer
  // it.
  const HeaderField headers[] = {
      {"From", from}, {"To", to},         {"Subject", subject_text},
      {"Date", date}, {"Message-ID", id}, {"Auto-Submitted", "auto-generated"}};
  return platform::smtp::AlternativeMessage(headers, plain, html);
}

std::string AnnouncementMail(const MailSite& site, std::string_view to,
                             const models::ArticlePreview& article, std::string_view leave_url,
                             std::int64_t row, std::chrono::system_clock::time_point now) {
  const std::string url = site.origin + "/article/" + article.URL;
  // A missing preview and an empty one are treated alike: both versions leave the paragraph out.
  const std::string preview = article.PreviewText.value_or("");
  const std::string date_text = helpers::datetime::FormatDateStr(article.PublishTime);
  std::string plain = article.Title + "\n" + date_text + "\n\n";
  if (!preview.empty()) plain += preview + "\n\n";
  // The line "-- ", with its trailing space, is the customary mark of a signature, which many mail
  // programs set apart from the text.
  plain += "Читать статью: " + url +
           "\n\n-- \nВы получили это письмо, потому что подписались на "
           "новые статьи блога «" +
           site.title + "».\nОтписаться: " + std::string(leave_url) + "\n";

  std::string content =
      "<p style=\"margin:0 0 8px;font-size:14px;color:#57606a\">Новая статья в "
      "блоге «" +
      Escaped(site.title) + "» · " + Escaped(date_text) + "</p>\n";
  content += "<h1 style=\"margin:0 0 16px;font-size:24px;line-height:1.25\"><a href=\"" +
             Escaped(url) + "\" style=\"color:#1f2328;text-decoration:none\">" +
             Escaped(article.Title) + "</a></h1>\n";
  // The picture is optional, and an empty link counts as none, since Absolute would turn it into
  // the site's root.
  if (article.Image && !article.Image->empty()) {
    content += "<p style=\"margin:0 0 16px\"><a href=\"" + Escaped(url) + "\"><img src=\"" +
               Escaped(Absolute(site.origin, *article.Image)) +
               "\" alt=\"\" width=\"568\" style=\"display:block;width:100%;max-width:568px;"
               "height:auto;border:0;border-radius:8px\"></a></p>\n";
  }
  if (!preview.empty()) content += "<p style=\"margin:0 0 16px\">" + Escaped(preview) + "</p>\n";
  content += Button(url, "Читать статью");
  content += Small("Вы получили это письмо, потому что подписались на новые статьи блога «" +
                   Escaped(site.title) + "». <a href=\"" + Escaped(leave_url) +
                   "\" style=\"color:#57606a\">Отписаться</a>");
  // The title goes in raw because HTMLPage escapes it; escaping it here would show entities such
  // as &amp; to the reader.
  const std::string html = HTMLPage(article.Title, content);

  const std::string from = platform::smtp::Mailbox(site.title, site.from);
  const std::string subject = HeaderText(article.Title);
  const std::string date = platform::smtp::DateText(now);
  const std::string id = MessageID("announcement", row, site.origin);
  // Depends on the host alone, so announcements from one site share it and mail programs can group
  // or filter them.
  const std::string list_id = "<newsletter." + HostOf(site.origin) + ">";
  const std::string unsubscribe = "<" + std::string(leave_url) + ">";
  // The last two fields work as a pair: they let a mail program offer its own unsubscribe button
  // and send a POST to the leaving link without opening a page. That address must therefore accept
  // a POST carrying no session of the reader.
  const HeaderField headers[] = {{"From", from},
                                 {"To", to},
                                 {"Subject", subject},
                                 {"Date", date},
                                 {"Message-ID", id},
                                 {"List-Id", list_id},
                                 {"List-Unsubscribe", unsubscribe},
                                 {"List-Unsubscribe-Post", "List-Unsubscribe=One-Click"}};
  return platform::smtp::AlternativeMessage(headers, plain, html);
}

}  // namespace blog::services::newsletter

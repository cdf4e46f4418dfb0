#pragma once
// The newsletter's two mails, composed for SMTP: the confirmation of a sign-up and the
// announcement of a new article. Both are multipart/alternative (plain text and HTML), with
// Date, a Message-ID made from the outbox row (the same for every attempt at one row, so that
// a mail sent again after a crash is known for the same one), UTF-8 headers as RFC 2047
// encoded words; the announcement carries List-Unsubscribe with the https:// leaving link and
// List-Unsubscribe-Post for the one-click leaving of RFC 8058. Internal to the newsletter.
// Pure functions; any thread.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/models/article.h"

namespace blog::services::newsletter {

// What every mail says of the site.
struct MailSite {
  std::string title;   // SITE_TITLE: the sender's name, and in the texts
  std::string origin;  // PUBLIC_URL
  std::string from;    // SMTP_USER: the sender's address
};

// The host of an origin ("https://quorvale.ru:8443" -> "quorvale.ru"), for Message-IDs.
std::string HostOf(std::string_view origin);

// An address on the site for `link` as the owner wrote it (a picture's): absolute ones as
// they are, "/path" under the origin.
std::string Absolute(std::string_view origin, std::string_view link);

// The confirmation mail of outbox row `row` to `to`, with the link that confirms.
std::string ConfirmationMail(const MailSite& site, std::string_view to,
                             std::string_view confirm_url, std::int64_t row,
                             std::chrono::system_clock::time_point now);

// The announcement of `article` in outbox row `row` to `to`, with the link that leaves.
std::string AnnouncementMail(const MailSite& site, std::string_view to,
                             const models::ArticlePreview& article, std::string_view leave_url,
                             std::int64_t row, std::chrono::system_clock::time_point now);

}  // namespace blog::services::newsletter

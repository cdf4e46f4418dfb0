#pragma once
// The one-time message that a list page shows after a change ("Статья «…» сохранена"). The
// change answers with its redirect as before; the message rides along in a cookie that lives
// a minute, is sent only to /admin and is removed by the first page that reads it. Internal to
// this module. The cookie is signed (HMAC-SHA256 under a key of the process): one that was
// made or changed by anyone else gives no message, never an error.

#include <string>
#include <string_view>

#include "internal/services/handler/admin/admin.h"
#include "platform/http/ctx.h"

namespace blog::services::handler::admin {

// What happened; each kind has its own fixed sentence, into which only the subject (a title,
// a tag name, a file's address) is put.
enum class Notice {
  kArticleAdded,
  kArticleSaved,
  kArticleDeleted,
  kTagAdded,
  kTagSaved,
  kTagDeleted,
  kMediaUploaded,
  kMediaKnown,  // the same file was uploaded before
  kMediaDeleted,
  kMediaInUse,    // a removal refused: articles use the file
  kMediaMissing,  // a removal of a file that is gone already
  kMediaAltSaved,
};

// The cookie's name.
inline constexpr std::string_view kNoticeCookie = "quorvale_notice";

// Sets the cookie for the next page (Path=/admin, Max-Age=60, HttpOnly, SameSite=Strict).
// `subject` is cut to 200 characters.
void SetNotice(platform::http::Ctx& ctx, Notice kind, std::string_view subject);

// The sentence the request's cookie carries, after which the response removes the cookie;
// empty (and nothing removed) when the request has no such cookie.
std::string TakeNotice(platform::http::Ctx& ctx);

}  // namespace blog::services::handler::admin

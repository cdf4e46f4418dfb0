#pragma once
// The administration handlers, mounted under the "/admin" group behind Basic authentication
// (and the cross-site request guard). Each constructor takes the service provider once, when
// the application is assembled, and returns the request handler; the handler keeps only the
// provider and reaches the services through its getters on every request, so one handler
// serves any number of concurrent requests.
//
// Common rules:
//  - Only a request whose method is exactly "POST" changes data; every other method that
//    reaches a handler shows its page.
//  - A change is stored by one call of services/editor: all its statements in one
//    transaction, the page cache emptied once it has committed. Success ends with a 302
//    redirect ("/admin" for articles, "/admin/tag" for tags) and no body; a URL that another
//    request stored meanwhile shows the form with the URL message, as the check before does.
//  - Pages render inside the layout "admin/_layout"; every render map carries all of its
//    keys on every render.
//  - Failures are returned, never rendered: repository errors unchanged (the repositories'
//    not-found error included, except on the article edit path, which turns it into the
//    framework's not-found error), body decoding errors, tag-id parse errors, validator set-up
//    errors and render errors all go to the application's error handler. A form shown again
//    because of messages goes out with status 200 and stores nothing.
//  - The form checker (validator and Russian translator) is made once per handler and shared
//    by its requests.

#include <memory>
#include <string_view>

#include "internal/interfaces/service_provider.h"
#include "platform/http/handler.h"

namespace blog::services::handler::admin {

using Provider = std::shared_ptr<const interfaces::ServiceProvider>;

// The key that signs the one-time message cookie after a change (HMAC-SHA256), derived from
// `secret`: called at start, before any request, with a secret every instance of the site
// shares (JWT_SECRET_KEY), so that the list page may come from another instance than the
// change. An empty secret changes nothing: then a key made at random on first use signs, and
// a message shows on the instance that set it. A cookie whose signature does not verify shows
// nothing. Any thread.
void SetNoticeKey(std::string_view secret);

// GET "/" of the group: the stored articles, published or not, newest first, 50 a page
// (`?page=N`; a malformed or a past-the-end page is the not-found error), filtered by a part of
// the title (`?q=`) and by state (`?status=` "published", "scheduled", "draft"; "" or "all":
// every one; another value is the not-found error), each with its tags (template
// "admin/article"; keys "articles", "section", "notice", "query", "status", "total", "paging").
platform::http::Handler ArticleHandler(Provider provider);

// Every method, "/article/delete/:id<int>": the confirmation page (template
// "admin/article_delete"; keys "article" = the title, "section"); POST removes the article's
// tag links, then the article.
platform::http::Handler DeleteArticleHandler(Provider provider);

// Every method, "/article/add": the empty editor; POST validates, checks that no article has
// the URL, stores the article and its tag links, a tag chosen twice linked once (template
// "admin/article_edit"; keys "form", "errors", "tags", "section", "title", "show_apply").
platform::http::Handler AddArticleHandler(Provider provider);

// Every method, "/article/edit/:id<int>": the editor filled from the stored article (GET), or
// the saving of a posted form (POST: the article, then the missing tag links, then the
// unchosen ones removed, worked out from the links stored when the save has locked the
// article); the form value "action" other than "save" stays on the page. Other methods show
// the page with no form record ("form" is null).
platform::http::Handler EditArticleHandler(Provider provider);

// GET "/article/preview/:id<int>": the public article page of any stored article, published
// or not, with a band that says so ("preview" in the map; template "article" in "_layout"),
// "Cache-Control: no-store" and noindex. An id with no article is the not-found error.
platform::http::Handler PreviewArticleHandler(Provider provider);

// POST "/render": the posted "text" in its "format" ("markdown", "html"; absent: html) made
// HTML by the save pipeline, exactly as a save would store it; nothing is stored. Answers
// JSON {"html", "words", "readingTime"} ("5 мин чтения"), or {"error"} with 400 for another
// format; the pipeline's errors go to the error handler (busy: 503).
platform::http::Handler RenderBodyHandler(Provider provider);

// GET "/tag": every stored tag (template "admin/tag"; keys "tags", "section").
platform::http::Handler TagHandler(Provider provider);

// Every method, "/tag/add": the empty tag editor; POST validates, checks the URL and stores
// (template "admin/tag_edit"; keys "form", "errors", "section", "title").
platform::http::Handler AddTagHandler(Provider provider);

// Every method, "/tag/edit/:id<int>": the tag editor filled from the stored tag; POST
// overlays the posted fields and saves.
platform::http::Handler EditTagHandler(Provider provider);

// Every method, "/tag/delete/:id<int>": the confirmation page (template "admin/tag_delete";
// keys "tag" = the name, "used", "section"); POST removes the tag row alone.
platform::http::Handler DeleteTagHandler(Provider provider);

// GET "/media": the uploaded pictures, newest first, each with its name, size in bytes and
// pixels, date, alternative text and the articles that use it; with "q", only those whose
// name holds it (letter case ignored). The page (template "admin/media"; keys "files",
// "query", "notice", "error", "section" = "media"), or with "Accept: application/json" the
// same list as JSON (media_json.h), for the editor's picker.
platform::http::Handler MediaHandler(Provider provider);

// POST "/media": stores the multipart field "file" when its own bytes are a PNG, JPEG, GIF,
// WebP or AVIF picture that decodes in full (processed first: the same picture is stored
// once). A request that accepts JSON gets the stored picture (media_json.h), or {"error"}
// with 400 (no file), 415 (not such a picture), 413 (too many pixels), 422 (its processing
// took too long), 503 with "Retry-After: 5" (too many uploads wait already) or 507 (the
// database's disk is full); a form gets a
// redirect to the list with a one-time message, or the list with the refusal and the status.
platform::http::Handler UploadMediaHandler(Provider provider);

// POST "/media/alt/:hash": stores the form field "alt" as the picture's alternative text
// (media/media.h, CleanAlt) and empties the pages, which show it for covers. JSON
// {"hash","alt"} for a request that accepts JSON, else a redirect to the list with a one-time
// message; 404 for a hash without a picture.
platform::http::Handler MediaAltHandler(Provider provider);

// POST "/media/delete/:hash": removes a picture that no article uses and returns to the list,
// whose one-time message says what happened (removed, in use, already gone).
platform::http::Handler DeleteMediaHandler(Provider provider);

// The newsletter's owner (registered with NEWSLETTER=on). GET "/subscribers": the
// subscribers by state, those whose address holds `?q=` (letter case ignored) newest first, 50
// a page (`?page=N`; a malformed or past-the-end page is the not-found error), and the
// announcements of the 20 articles first published last with their mails and webhook calls by
// state (template "admin/subscribers"; keys "counts", "subscribers", "total", "query",
// "announcements", "paging", "notice", "section").
platform::http::Handler SubscribersHandler(Provider provider);
// POST "/subscribers/delete/:id<int>": removes the subscriber and its outbox rows (one gone
// already is no error), then 302 to "/admin/subscribers".
platform::http::Handler DeleteSubscriberHandler(Provider provider);
// GET "/subscribers.csv": every subscriber, oldest first, as CSV (RFC 4180, CRLF):
// email,state,confirmed_at (RFC 3339),confirmed_how; a field a spreadsheet would read as a
// formula gets a "'" in front. An attachment, never cached.
platform::http::Handler ExportSubscribersHandler(Provider provider);

// GET /admin/moving: the page "Импорт и экспорт" (template "admin/moving").
platform::http::Handler MovingHandler(Provider provider);
// POST /admin/moving/wordpress, /admin/moving/markdown and /admin/moving/archive: an upload
// (the field "file", or "files" for a folder) imported by the moving service, its summary on
// the page (422 with the reason when the file is refused, nothing changed; 503 while another
// import runs).
platform::http::Handler ImportWordPressHandler(Provider provider);
platform::http::Handler ImportMarkdownHandler(Provider provider);
platform::http::Handler RestoreArchiveHandler(Provider provider);
// GET /admin/moving/export: the export archive as a download.
platform::http::Handler ExportHandler(Provider provider);

}  // namespace blog::services::handler::admin

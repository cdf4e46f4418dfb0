#pragma once
// The public page handlers. Each constructor takes the service provider once, when the
// application is assembled, and returns the request handler, which reaches the services only
// through the provider's getters. Handlers never write error pages: they return the error
// (the framework's not-found error for a missing or unpublished page) for the error handler.
//
// Every page is cache-first: a render map found in the page cache is rendered as it is;
// on a miss the map is built from the repositories, stored, then rendered. A page whose data
// was read before a flush of the cache is rendered but not stored.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "internal/interfaces/service_provider.h"
#include "platform/http/handler.h"

namespace blog::services::handler {

using Provider = std::shared_ptr<const interfaces::ServiceProvider>;

// GET "/": every published article, newest first (template "index").
platform::http::Handler MainPageHandler(Provider provider);
// GET "/article/:article": one published article with the sidebar (template "article"). An
// address the article had before its URL changed answers 301 to its address of now.
platform::http::Handler ArticleHandler(Provider provider);
// GET "/tag/:tag": the published articles of one tag (template "tag"); an old address of the
// tag answers 301 to its address of now.
platform::http::Handler TagHandler(Provider provider);

// GET "/rss.xml": RSS 2.0 of the newest published articles, cached like the pages; bodies with
// absolute links, pictures as enclosures (the site's own files measured under `web_dir`).
platform::http::Handler FeedHandler(Provider provider, std::string web_dir);
// GET "/tag/:tag/rss.xml": the same for the articles of one tag; a missing tag is the
// not-found error, an old address of a tag answers 301 to its feed's address of now.
platform::http::Handler TagFeedHandler(Provider provider, std::string web_dir);
// GET "/sitemap.xml": the main page, every published article and every tag in use.
platform::http::Handler SitemapHandler(Provider provider);

// GET "/robots.txt": the administration and the metrics are no pages for crawlers; with
// PUBLIC_URL set, the sitemap's absolute address.
platform::http::Handler RobotsHandler(Provider provider);

// GET "/search?q=…[&page=N]": the published articles that match, best first, PAGE_SIZE a page
// (kSearchResults when PAGE_SIZE is 0 or larger), with the number of matches in all, the
// matched words marked in titles and excerpts (template "search"); never put in the page cache.
// An empty query, or one over kMaxSearchQuery characters, shows the page with a message and
// asks nothing. Over the search's bounds: a query of more words than it takes is searched for
// its first ones, and the page says so; one that runs too long shows "запрос слишком сложный"
// (status 200); with as many searches running as may, the page says so with status 503 and
// Retry-After. A malformed page number, or a page past the last one, is the not-found error.
inline constexpr std::size_t kMaxSearchQuery = 200;
inline constexpr std::int64_t kSearchResults = 50;
platform::http::Handler SearchHandler(Provider provider);

// GET "/media/:file": an uploaded picture by its address "<hash>.<extension>", or one of its
// copies or share images (internal/services/media/address.h), with its own media type,
// "X-Content-Type-Options: nosniff", an ETag (the picture's hash; a copy's file name; a
// matching If-None-Match gets 304) and a year of caching. Any other name, or an extension
// other than the stored type's, is the not-found error.
platform::http::Handler MediaHandler(Provider provider);

// The newsletter's pages (template "subscribe", never cached, no Referer sent, "noindex"),
// registered with NEWSLETTER=on only.
// POST "/subscribe" (fields "email" and the trap field kSubscribeTrap, which only robots fill
// in): "Проверьте почту" (200) whatever became of the address; a malformed one shows the form
// again with a message (200, as every form with messages); a client over its sign-ups for the
// hour gets 429 with Retry-After. The client is the connection's peer, or behind
// TRUSTED_PROXIES the address their X-Forwarded-For names.
inline constexpr std::string_view kSubscribeTrap = "website";
platform::http::Handler SubscribeHandler(Provider provider);
// GET "/subscribe/confirm/:token": a button that POSTs to the same address, which confirms;
// a token that confirms nothing (unknown, used, past 48 hours) is a page of its own with 404.
platform::http::Handler ConfirmSubscriptionHandler(Provider provider);
// GET "/unsubscribe/:code": a button that POSTs to the same address (or, for one who left
// already, that it is done); POST leaves at once, the button's and a mail program's one-click
// POST alike. A code this site did not sign is a page of its own with 404.
platform::http::Handler UnsubscribeHandler(Provider provider);

}  // namespace blog::services::handler

#pragma once
// The "head" record of a public page's render map: what the layout puts into <head> beyond
// the keys every page has: the page's own title, its canonical address and what a link to it
// shows when shared (Open Graph and Twitter card tags).

#include <string>
#include <string_view>

#include "platform/time/time.h"
#include "platform/tmpl/text_arena.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler {

struct Head {
  std::string Title{};        // the document's <title>: the page's own name and the site's
  std::string Name{};         // the page's own name (og:title)
  std::string Canonical{};    // absolute address; empty: no canonical link and no preview tags
  std::string Description{};  // og:description
  std::string Type{};         // og:type: "website" or "article"
  std::string Image{};        // absolute address of the picture, or empty
  std::string Published{};    // RFC 3339 publication time of an article, or empty
  std::string Modified{};     // RFC 3339 time an article was last changed (never before its
                              // publication), or empty
  std::string Robots{};       // content of <meta name="robots">, or empty
};

// A record with the fields above under their names.
platform::tmpl::Value ToValue(const Head& head);
// The same, taking the texts over.
platform::tmpl::Value ToValue(Head&& head);
// The same, with the texts copied into `texts`.
platform::tmpl::Value ToValue(const Head& head, platform::tmpl::TextArena& texts);

// Head's fields as views, for a head made straight from texts held elsewhere (a row's).
struct HeadView {
  std::string_view Title, Name, Canonical, Description, Type, Image, Published, Modified, Robots;
};
// The record of ToValue(Head), with the texts copied into `texts`.
platform::tmpl::Value ToValue(const HeadView& head, platform::tmpl::TextArena& texts);

// `head` (a record made by ToValue) with `image` as its picture.
platform::tmpl::Value WithImage(const platform::tmpl::Value& head, std::string_view image);

// "<own> — <site>" (the site's title).
std::string TitleWithSite(std::string_view own, std::string_view site);

// A point in time as RFC 822 (RSS) text at its own offset: "Tue, 01 Dec 2026 12:00:00 +0000".
std::string RFC822(const platform::time::Time& time);

}  // namespace blog::services::handler

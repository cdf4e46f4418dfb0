#pragma once
// The URLs an HTML fragment names in its tags' attributes, rewritten one by one (for a copy
// of the fragment read elsewhere, where links relative to its page would lead nowhere):
//
//   std::string moved = RewriteURLs(body, [&](std::string_view url) { return Absolute(url); });
//
// The attributes read as URLs: href, src, poster, cite, action, formaction, and each
// candidate of srcset (its descriptors kept). Values are handed over as written, without
// their quotes and with character references undecoded; the callback's result replaces the
// value as it is (the caller writes what may stand inside the attribute's quotes). Everything
// else keeps every byte, including the raw text of script and style.
//
// Pure; any thread.

#include <functional>
#include <string>
#include <string_view>

namespace platform::html {

using URLRewrite = std::function<std::string(std::string_view url)>;

std::string RewriteURLs(std::string_view html, const URLRewrite& rewrite);

}  // namespace platform::html

#pragma once
// A text as the segment of an address or a page anchor: "Индексы в PostgreSQL" becomes
// "indeksy-v-postgresql", "C++ и C#" becomes "cpp-i-csharp". The same rules as the editor's
// URL helper in the browser (web/js/admin.js, slugify), so that a heading's anchor reads like
// an article's address.
//
// Pure; any thread.

#include <string>
#include <string_view>

namespace blog::helpers::slug {

// `text` in lower case with "++" as "pp" and "#" as "sharp"; Russian, Ukrainian and
// Belarusian letters transliterated (ъ and ь dropped; й, ё, ї and ў lose their marks first,
// as in the browser), Latin letters without their marks ("é" as "e"), a-z and 0-9 kept,
// every other character a "-"; runs of "-" as one, none at either end, at most 120
// characters. Empty when nothing is left. Bytes that are not UTF-8 count as other
// characters.
std::string Slug(std::string_view text);

}  // namespace blog::helpers::slug

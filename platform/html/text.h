#pragma once
// The text a reader sees in a piece of HTML, without its markup: for excerpts and search
// results, which show a few sentences of a page as plain text.
//
// Pure functions; any thread.

#include <string>
#include <string_view>

namespace platform::html {

// The visible text of `html`:
//  - tags are left out; what comments, <script>, <style>, <template> (and <iframe>, <noembed>,
//    <noframes>) hold is left out too (an unclosed one runs to the end);
//  - character references are decoded as Unescape decodes them (unescape.h: "&lt;" is "<",
//    "&#x41;" and "&#65;" are "A", the common named ones such as "&nbsp;", "&mdash;",
//    "&laquo;"; an unknown name, or a reference without its ";", stays as written);
//  - every block element (paragraph, heading, list item, table cell, <br>, ...) ends a line, so
//    that a heading never runs into the paragraph after it; lines are separated by one "\n";
//  - runs of blanks (spaces, tabs, line ends of the source, and control characters, which show
//    nothing) are one blank, and no line begins or ends with one.
// Tags are read as tokenizer.h reads them: a "<" that starts no tag ("a < b"), and a tag the
// input ends inside of, are text. Bytes that are not UTF-8 are passed on as they are. Linear in
// the length of `html`.
std::string VisibleText(std::string_view html);

}  // namespace platform::html

#pragma once
// A WordPress post's content as HTML that reads as WordPress itself shows it.
//
// - Content of the block editor (it holds "<!-- wp:" comments) is HTML already: the block
//   comments are removed, nothing else changes.
// - Content of the classic editor keeps paragraphs as blank lines: they become <p>, single line
//   breaks <br />, as WordPress's wpautop does; <pre>, <script> and <style> keep their text
//   exactly, and block elements (headings, lists, tables, <div>, <figure>, ...) are not wrapped.
// - [caption ...]<img ...> text[/caption] becomes <figure><img ...><figcaption>text
//   </figcaption></figure> (the image's link kept).
// - Every other shortcode ([gallery ids="1,2"], [embed]...) stays as text and is counted by name.
//
// Pure; any thread.

#include <map>
#include <string>
#include <string_view>

namespace blog::services::moving {

struct WordPressHTML {
  std::string HTML;
  std::map<std::string, int> Shortcodes;  // name → times it occurs, left as text
};

WordPressHTML ConvertWordPressContent(std::string_view content);

// The paragraphs step alone: blank lines as <p>, single line breaks as <br />.
std::string AutoParagraphs(std::string_view text);

}  // namespace blog::services::moving

#include <optional>
#include <string>
#include <vector>

#include "internal/services/body/finishing.h"
#include "internal/services/body/heading_text.h"
#include "platform/html/edits.h"
#include "platform/html/escape.h"
#include "platform/html/unescape.h"

namespace blog::services::body {

namespace {

using platform::html::Token;
using platform::html::TokenKind;

constexpr std::string_view kMarker = "[[toc]]";

struct Range {
  std::size_t begin, end;
};

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n\f\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\n\f\r") - first + 1);
}

// Where the marker stands in a line of its own inside the text token `t`, line break
// included; nothing when it does not.
std::optional<Range> MarkerLine(std::string_view html, const Token& t) {
  const std::string_view text = html.substr(t.begin, t.end - t.begin);
  for (std::size_t line = 0; line < text.size();) {
    std::size_t next = text.find('\n', line);
    next = next == std::string_view::npos ? text.size() : next + 1;
    if (Trimmed(text.substr(line, next - line)) == kMarker) {
      return Range{t.begin + line, t.begin + next};
    }
    line = next;
  }
  return std::nullopt;
}

// Elements whose text is never the marker's place: code and what is not shown as text.
bool IsVerbatim(std::string_view name) {
  return name == "pre" || name == "code" || name == "script" || name == "style" ||
         name == "textarea" || name == "title" || name == "kbd" || name == "samp";
}

// The first place of the marker: a paragraph of its own, or a line of its own in text.
std::optional<Range> FindMarker(std::string_view html, std::span<const Token> tokens) {
  int verbatim = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == TokenKind::kStartTag && IsVerbatim(t.name) && !t.self_closing) ++verbatim;
    if (t.kind == TokenKind::kEndTag && IsVerbatim(t.name) && verbatim > 0) --verbatim;
    if (verbatim > 0 || t.kind != TokenKind::kText) continue;
    const std::string_view text = html.substr(t.begin, t.end - t.begin);
    if (text.find(kMarker) == std::string_view::npos) continue;
    if (Trimmed(text) == kMarker && i > 0 && i + 1 < tokens.size() &&
        tokens[i - 1].kind == TokenKind::kStartTag && tokens[i - 1].name == "p" &&
        tokens[i + 1].kind == TokenKind::kEndTag && tokens[i + 1].name == "p") {
      return Range{tokens[i - 1].begin, tokens[i + 1].end};
    }
    if (auto line = MarkerLine(html, t)) return line;
  }
  return std::nullopt;
}

struct Entry {
  int level;
  std::string id, text;
};

// The h2 and h3 headings that have ids, in order.
std::vector<Entry> Entries(std::string_view html, std::span<const Token> tokens) {
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const int level = HeadingLevel(tokens[i]);
    if (level != 2 && level != 3) continue;
    const std::size_t end = HeadingEnd(tokens, i);
    const auto* id = tokens[i].Find("id");
    if (end == std::string_view::npos || id == nullptr || id->value.empty()) continue;
    entries.push_back({level, platform::html::Unescape(id->value).text,
                       HeadingText(html, tokens.subspan(i + 1, end - i - 1))});
    i = end;
  }
  return entries;
}

// The table: a list of the h2 headings, each with a list of the h3 headings after it; an h3
// before any h2 stands in the outer list.
std::string Table(const std::vector<Entry>& entries) {
  std::string out =
      "<nav class=\"toc\" aria-label=\"Содержание\">\n<p "
      "class=\"toc-title\">Содержание</p>\n<ol>\n";
  bool inner_open = false;  // an h3 list inside the last h2's item
  bool item_open = false;
  for (const Entry& e : entries) {
    const std::string link = "<a href=\"#" + platform::html::Escaped(e.id) + "\">" +
                             platform::html::Escaped(e.text) + "</a>";
    if (e.level == 3 && item_open) {
      if (!inner_open) out += "\n<ol>\n";
      inner_open = true;
      out += "<li>" + link + "</li>\n";
      continue;
    }
    if (inner_open) out += "</ol>\n";
    if (item_open) out += "</li>\n";
    inner_open = false;
    out += "<li>" + link;
    item_open = e.level == 2;
    if (!item_open) out += "</li>\n";
  }
  if (inner_open) out += "</ol>\n";
  if (item_open) out += "</li>\n";
  out += "</ol>\n</nav>\n";
  return out;
}

}  // namespace

std::string TableOfContents(std::string html, const Finishing&) {
  if (html.find(kMarker) == std::string::npos) return html;
  const std::vector<Token> tokens = Tokens(html);
  const auto marker = FindMarker(html, tokens);
  if (!marker) return html;
  const std::vector<Entry> entries = Entries(html, tokens);
  platform::html::Edits edits;
  edits.Replace(marker->begin, marker->end, entries.empty() ? std::string() : Table(entries));
  return edits.Apply(html);
}

}  // namespace blog::services::body

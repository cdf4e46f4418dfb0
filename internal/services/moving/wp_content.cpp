/*
 * Rewrites a post's content as plain HTML through a chain of string passes.
 * ConvertWordPressContent reduces line ends to \n, drops the block editor's comments where there
 * are any, turns captions into figures and counts the shortcodes left. Content without such
 * comments then goes through AutoParagraphs, which swaps verbatim elements for placeholders, sets
 * block tags off with blank lines, cuts the text at blank lines, wraps the chunks that need it and
 * restores the verbatim pieces. Figures must exist before paragraphs are made, so that they are
 * treated as blocks. No state is kept between calls.
 */
#include "internal/services/moving/wp_content.h"

#include <array>
#include <cctype>
#include <vector>

namespace blog::services::moving {

namespace {

bool IsNameChar(char c) {
  // The cast matters: isalnum is undefined for a negative char, which a byte of UTF-8 text can be.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

// Only `text` is lowered, so `prefix` has to be lower case already.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Elements that wpautop never puts inside a paragraph.
constexpr std::array<std::string_view, 47> kBlocks = {
    "address", "article", "aside",  "blockquote", "caption",  "col",        "colgroup", "dd",
    "details", "div",     "dl",     "dt",         "fieldset", "figcaption", "figure",   "footer",
    "form",    "h1",      "h2",     "h3",         "h4",       "h5",         "h6",       "header",
    "hgroup",  "hr",      "legend", "li",         "map",      "math",       "menu",     "nav",
    "ol",      "p",       "pre",    "section",    "summary",  "table",      "tbody",    "td",
    "tfoot",   "th",      "thead",  "tr",         "ul",       "area",       "style"};

// The length of the block tag at `at` ("<div ...>", "</ul>"), or 0 when none starts there.
std::size_t BlockTagAt(std::string_view text, std::size_t at) {
  if (text[at] != '<') return 0;
  std::size_t name = at + 1;
  if (name < text.size() && text[name] == '/') ++name;
  for (std::string_view block : kBlocks) {
    if (!StartsWithNoCase(text.substr(name), block)) continue;
    const std::size_t after = name + block.size();
    // A longer name is not this block: for a "pre" tag the entry "p" matches first, but the "r"
    // behind it sends the search on until "pre" itself is reached.
    if (after < text.size() && IsNameChar(text[after])) continue;
    const std::size_t end = text.find('>', after);
    // A tag with no '>' after it counts as plain text. For a bare opening div tag at 0, `after`
    // and `end` are both 4 and the length is 5.
    return end == std::string_view::npos ? 0 : end + 1 - at;
  }
  return 0;
}

bool IsBlank(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n') return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Elements whose text stays exactly as written: each is taken out before the paragraphs are
// made and put back after, as a placeholder that is a block of its own.
struct Kept {
  std::string text;
  std::vector<std::string> pieces;
};

Kept TakeOutVerbatim(std::string_view text) {
  Kept kept;
  std::size_t i = 0;
  while (i < text.size()) {
    std::string_view name;
    for (std::string_view candidate : {"pre", "script", "style"}) {
      // The character after the name must exist and end it, so that a tag named "preview" is not
      // taken for "pre".
      if (text[i] == '<' && StartsWithNoCase(text.substr(i + 1), candidate) &&
          i + 1 + candidate.size() < text.size() && !IsNameChar(text[i + 1 + candidate.size()])) {
        name = candidate;
      }
    }
    if (name.empty()) {
      kept.text += text[i++];
      continue;
    }
    const std::string close = "</" + std::string(name) + ">";
    std::size_t end = i;
    for (std::size_t j = i; j + close.size() <= text.size(); ++j) {
      if (StartsWithNoCase(text.substr(j), close)) {
        end = j + close.size();
        break;
      }
    }
    if (end == i) end = text.size();  // never closed: the rest is kept as it is
    // The mark is itself a pre element, so BlockTagAt sees a block and no paragraph is made around
    // it. Its two tags touch, so IsolateBlocks adds newlines only outside the mark and PutBack
    // still finds it whole.
    kept.text += "<pre wp-kept-" + std::to_string(kept.pieces.size()) + "></pre>";
    kept.pieces.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return kept;
}

std::string PutBack(std::string text, const std::vector<std::string>& pieces) {
  for (std::size_t n = 0; n < pieces.size(); ++n) {
    const std::string mark = "<pre wp-kept-" + std::to_string(n) + "></pre>";
    // The '>' after the number keeps mark 1 from matching inside mark 10.
    if (const auto at = text.find(mark); at != std::string::npos) {
      text.replace(at, mark.size(), pieces[n]);
    }
  }
  return text;
}

// Each block tag on lines of its own, so that a blank line separates it from the text around.
std::string IsolateBlocks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t tag = BlockTagAt(text, i); tag != 0) {
      const bool closing = text[i + 1] == '/';
      // Newlines are added only before an opening tag and after a closing one, so a list item
      // holding plain text stays one chunk with its tags.
      if (!closing) out += "\n\n";
      out.append(text.substr(i, tag));
      if (closing) out += "\n\n";
      i += tag;
      continue;
    }
    out += text[i++];
  }
  return out;
}

// The chunks between blank lines.
std::vector<std::string_view> Chunks(std::string_view text) {
  std::vector<std::string_view> chunks;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\n') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    // A blank line is a newline, optional spaces or tabs, and another newline. The whole run is
    // swallowed together with the indent of the next chunk: "a\n \nb" yields "a" and "b".
    if (j < text.size() && text[j] == '\n') {
      chunks.push_back(text.substr(start, i - start));
      while (j < text.size() && (text[j] == '\n' || text[j] == ' ' || text[j] == '\t')) ++j;
      start = i = j;
      continue;
    }
    i = j;
  }
  chunks.push_back(text.substr(start));
  return chunks;
}

std::string Paragraph(std::string_view chunk) {
  std::string out = "<p>";
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    if (chunk[i] == '\n') {
      out += "<br />\n";
      continue;
    }
    out += chunk[i];
  }
  return out + "</p>";
}

std::string RemoveBlockComments(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find("<!--", i);
    if (open == std::string_view::npos) break;
    // Five characters are just enough for a space and "/wp:".
    const std::string_view after = Trim(text.substr(open + 4, 5));
    const bool block = after.starts_with("wp:") || after.starts_with("/wp:");
    const std::size_t close = text.find("-->", open + 4);
    // Other comments, such as the read-more mark, and block comments that never close are kept.
    // Copying through the four opening characters moves the search past them; otherwise the loop
    // would find the same one forever.
    if (!block || close == std::string_view::npos) {
      out.append(text.substr(i, open + 4 - i));
      i = open + 4;
      continue;
    }
    out.append(text.substr(i, open - i));
    i = close + 3;
    // The line the comment stood on goes with it.
    if (i < text.size() && text[i] == '\n') ++i;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

// The value of attribute `name` in a shortcode's attribute text (name="v", name='v').
std::string AttributeOf(std::string_view attributes, std::string_view name) {
  std::size_t at = 0;
  while ((at = attributes.find(name, at)) != std::string_view::npos) {
    // A match inside a longer name, as in "data-caption", doesn't count; the search goes on behind
    // it.
    const bool starts = at == 0 || !IsNameChar(attributes[at - 1]);
    std::size_t eq = at + name.size();
    at = eq;
    if (!starts || eq >= attributes.size() || attributes[eq] != '=') continue;
    if (eq + 1 >= attributes.size()) break;
    const char quote = attributes[eq + 1];
    if (quote != '"' && quote != '\'') continue;
    const std::size_t end = attributes.find(quote, eq + 2);
    if (end == std::string_view::npos) break;
    return std::string(attributes.substr(eq + 2, end - eq - 2));
  }
  // Absent, unquoted and unterminated values look the same to the caller: empty.
  return {};
}

// The picture of a caption's inner text (an <img>, or an <a> around one) and its caption.
std::string Figure(std::string_view attributes, std::string_view inner) {
  inner = Trim(inner);
  std::size_t media_end = 0;
  if (StartsWithNoCase(inner, "<a")) {
    const std::size_t close = inner.find("</a>");
    media_end = close == std::string_view::npos ? 0 : close + 4;
  } else if (StartsWithNoCase(inner, "<img")) {
    const std::size_t close = inner.find('>');
    media_end = close == std::string_view::npos ? 0 : close + 1;
  }
  std::string caption = AttributeOf(attributes, "caption");
  // The attribute wins over text written after the picture. When neither a link nor a picture was
  // recognised, media_end is 0 and the whole inner text serves as the caption.
  if (caption.empty()) caption = std::string(Trim(inner.substr(media_end)));
  std::string out = "<figure>" + std::string(inner.substr(0, media_end));
  if (!caption.empty()) out += "<figcaption>" + caption + "</figcaption>";
  return out + "</figure>";
}

std::string Captions(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (true) {
    const std::size_t open = text.find("[caption", i);
    if (open == std::string_view::npos) break;
    const std::size_t head_end = text.find(']', open);
    const std::size_t close =
        head_end == std::string_view::npos ? head_end : text.find("[/caption]", head_end);
    // Without a closing bracket or a closing tag, everything from this caption on is copied
    // unchanged.
    if (close == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    out += Figure(text.substr(open + 8, head_end - open - 8),
                  text.substr(head_end + 1, close - head_end - 1));
    i = close + 10;
  }
  out.append(text.substr(i));
  return out;
}

std::map<std::string, int> CountShortcodes(std::string_view text) {
  std::map<std::string, int> counts;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    // The second bracket of "[[escaped]]" is passed over here, the first one below because no
    // letter follows it. Closing forms such as "[/embed]" fail that letter test too.
    if (text[i] != '[' || (i > 0 && text[i - 1] == '[')) continue;
    std::size_t j = i + 1;
    if (std::isalpha(static_cast<unsigned char>(text[j])) == 0) continue;
    while (j < text.size() && IsNameChar(text[j])) ++j;
    if (j >= text.size()) break;
    if (text[j] != ']' && text[j] != ' ' && text[j] != '/' && text[j] != '\n') continue;
    if (text.find(']', j) == std::string_view::npos) continue;
    ++counts[std::string(text.substr(i + 1, j - i - 1))];
  }
  return counts;
}

// The later passes know only \n as a line end. A \r\n pair becomes one newline and so does a lone
// \r: "a\r\n\r\nb" turns into "a\n\nb".
std::string WithoutCarriageReturns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i] == '\r' ? '\n' : text[i];
  }
  return out;
}

}  // namespace

// Expects \n line ends, as ConvertWordPressContent supplies them: a \r is not blank to Chunks and
// would hide a blank line. The chunks are views into `isolated`, which therefore has to live
// through the loop.
std::string AutoParagraphs(std::string_view text) {
  const Kept kept = TakeOutVerbatim(text);
  const std::string isolated = IsolateBlocks(kept.text);
  std::string out;
  for (std::string_view chunk : Chunks(isolated)) {
    if (IsBlank(chunk)) continue;
    chunk = Trim(chunk);
    if (!out.empty()) out += '\n';
    // A block element, or a comment (<!--more-->), stands as it is.
    if (BlockTagAt(chunk, 0) != 0 || chunk.starts_with("<!--")) {
      out.append(chunk);
    } else {
      out += Paragraph(chunk);
    }
  }
  return PutBack(std::move(out), kept.pieces);
}

WordPressHTML ConvertWordPressContent(std::string_view content) {
  std::string text = WithoutCarriageReturns(content);
  WordPressHTML out;
  const bool blocks = text.find("<!-- wp:") != std::string::npos;
  text = Captions(blocks ? RemoveBlockComments(text) : text);
  // Counted after Captions, so a converted caption is not among them, and before verbatim text is
  // taken out, so shortcodes inside a pre element are.
  out.Shortcodes = CountShortcodes(text);
  out.HTML = blocks ? std::string(Trim(text)) : AutoParagraphs(text);
  return out;
}

}  // namespace blog::services::moving

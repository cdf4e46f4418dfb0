/*
 * Finds link and picture targets in a body as byte ranges, swaps them for new addresses, and looks
 * up the local files they name. FindReferences runs the HTML scan over either format and adds the
 * Markdown scan for Markdown, then sorts the hits and drops overlaps. ReplaceReferences depends on
 * that order, and on being given the very text the ranges were taken from. The two finders return
 * closures that reduce a reference to a path and hand it to FileInside, which alone decides
 * whether a file may be used.
 */
#include "internal/services/moving/references.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace blog::services::moving {

namespace {

namespace fs = std::filesystem;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Quoted src="..." and href="..." attributes (any letter case) inside tags.
void FindHTML(std::string_view text, std::vector<Reference>& out) {
  // An attribute is recognised by the white space before its name and by a name of letters only.
  // In ` data-src="x"` the name read is "data", which stops at the hyphen, so it is not taken for
  // src.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsSpace(text[i])) continue;
    const std::size_t name = i + 1;
    std::size_t eq = name;
    while (eq < text.size() && std::isalpha(static_cast<unsigned char>(text[eq])) != 0) ++eq;
    std::string attribute(text.substr(name, eq - name));
    std::transform(attribute.begin(), attribute.end(), attribute.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (attribute != "src" && attribute != "href") continue;
    // The "=" and the quote must follow at once; `src = "x"` and unquoted values are passed over.
    // The size check comes first because the quote is read from eq + 1.
    if (eq + 1 >= text.size() || text[eq] != '=') continue;
    const char quote = text[eq + 1];
    if (quote != '"' && quote != '\'') continue;
    const std::size_t end = text.find(quote, eq + 2);
    if (end == std::string_view::npos) return;
    // Only inside a tag: the last '<' before it is after the last '>'.
    const std::size_t open = text.rfind('<', i);
    const std::size_t close = text.rfind('>', i);
    if (open == std::string_view::npos || (close != std::string_view::npos && close > open)) {
      continue;
    }
    out.push_back({.Begin = eq + 2,
                   .End = end,
                   .Target = std::string(text.substr(eq + 2, end - eq - 2)),
                   .Picture = attribute == "src"});
    // Resumes after the closing quote, so white space inside the value cannot start another
    // attribute.
    i = end;
  }
}

// ![text](target "title") and [text](target).
void FindMarkdown(std::string_view text, std::vector<Reference>& out) {
  for (std::size_t at = text.find("]("); at != std::string_view::npos;
       at = text.find("](", at + 2)) {
    std::size_t begin = at + 2;
    // A target in angle brackets may hold spaces and ends at ">"; a bare one ends at ")" or at
    // white space, which leaves a title such as "t" outside the range. Begin and End exclude the
    // angle brackets, so they stay in place when the target is replaced.
    const bool angle = begin < text.size() && text[begin] == '<';
    if (angle) ++begin;
    std::size_t end = begin;
    while (end < text.size() && text[end] != (angle ? '>' : ')') &&
           !(IsSpace(text[end]) && !angle)) {
      ++end;
    }
    // Covers a target that never ends and an empty one, as in "[a]()": neither is recorded.
    if (end >= text.size() || end == begin) continue;
    // The text's opening bracket, and whether a "!" makes it a picture.
    int depth = 0;
    std::size_t open = at;
    // Walks back from the "]" counting nested brackets. For the outer link of
    // "[![in](in.png)](out.png)" the inner "]" raises depth to 1 and the inner "[" lowers it to 0,
    // so the walk stops at the first "[", which has no "!" before it: a link. A blank line ends
    // the walk, and the reference then counts as a link.
    while (open > 0) {
      --open;
      if (text[open] == ']') ++depth;
      if (text[open] == '[' && depth-- == 0) break;
      if (text[open] == '\n' && open > 0 && text[open - 1] == '\n') break;
    }
    const bool picture = text[open] == '[' && open > 0 && text[open - 1] == '!';
    out.push_back({.Begin = begin,
                   .End = end,
                   .Target = std::string(text.substr(begin, end - begin)),
                   .Picture = picture});
  }
}

// The reference without its query and fragment ("a.jpg?w=300#x" is "a.jpg").
std::string_view PathPart(std::string_view reference) {
  // find gives npos, the largest value, for a missing character, so min picks whichever mark comes
  // first, and the whole text when there is neither.
  return reference.substr(0, std::min(reference.find('?'), reference.find('#')));
}

// Also true for "//host/a.jpg", which names a host without a scheme. A colon after a slash does
// not count: in "a/b:c" the "/" is not a scheme character, so it remains a path.
bool HasScheme(std::string_view reference) {
  const std::size_t colon = reference.find(':');
  if (reference.starts_with("//")) return true;
  if (colon == std::string_view::npos || colon == 0) return false;
  return std::all_of(
      reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
      });
}

// Removes ` srcset="..."` and ` sizes="..."` from the tag that holds `at`.
void DropCopiesAttributes(std::string& text, std::size_t at) {
  // The nearest "<" before the target has to open an img tag, written in lower case; otherwise
  // nothing is removed.
  const std::size_t open = text.rfind('<', at);
  if (open == std::string::npos || text.compare(open, 4, "<img") != 0) return;
  for (std::string_view name : {" srcset=", " sizes="}) {
    // Looked up again for each name, since erasing srcset moves the end of the tag. With no ">" at
    // all it is npos, and the comparisons below let everything through.
    const std::size_t close = text.find('>', open);
    const std::size_t found = text.find(name, open);
    if (found == std::string::npos || found > close) continue;
    const std::size_t quote_at = found + name.size();
    if (quote_at >= text.size() || (text[quote_at] != '"' && text[quote_at] != '\'')) continue;
    const std::size_t end = text.find(text[quote_at], quote_at + 1);
    if (end == std::string::npos || end > close) continue;
    // The name begins with a space, so the separator goes too and no double space is left behind.
    text.erase(found, end + 1 - found);
  }
}

// -1 marks a character that is no hex digit; callers must check for it before combining two
// digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// One pass only: "%20" becomes byte 2 * 16 + 0 = 32, a space, while "%2541" becomes "%41" and is
// not decoded again. A "%" with fewer than two characters after it is copied.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::vector<Reference> FindReferences(const models::Source& body) {
  std::vector<Reference> out;
  FindHTML(body.Text, out);
  if (body.Format == models::SourceFormat::kMarkdown) FindMarkdown(body.Text, out);
  std::sort(out.begin(), out.end(),
            [](const Reference& a, const Reference& b) { return a.Begin < b.Begin; });
  // A Markdown link written inside an HTML attribute (or the reverse) is one reference.
  std::vector<Reference> kept;
  // Sorted by Begin, so comparing with the last kept range is enough; of two that overlap, the one
  // that starts first stays.
  for (auto& r : out) {
    if (!kept.empty() && r.Begin < kept.back().End) continue;
    kept.push_back(std::move(r));
  }
  return kept;
}

// References must be sorted and must not overlap, as FindReferences returns them. An `addresses`
// shorter than `references` is allowed: the surplus references stay as they are.
std::string ReplaceReferences(std::string_view text, const std::vector<Reference>& references,
                              const std::vector<std::string>& addresses) {
  std::string out(text);
  // From the end, so that earlier positions stay where they were.
  for (std::size_t n = references.size(); n-- > 0;) {
    if (n >= addresses.size() || addresses[n].empty()) continue;
    const Reference& r = references[n];
    out.replace(r.Begin, r.End - r.Begin, addresses[n]);
    // Runs after the replacement, when r.Begin still marks the start of the new address. It erases
    // only from the "<" of that tag onwards, so references in earlier tags keep their positions.
    if (r.Picture) DropCopiesAttributes(out, r.Begin);
  }
  return out;
}

// Returns the canonical path, so different spellings of one file, or links to it, give the same
// string. A file that does not exist gives nothing, because canonical fails on it.
std::optional<std::string> FileInside(const std::string& root, const std::string& base,
                                      std::string_view relative) {
  const std::string decoded = PercentDecoded(PathPart(relative));
  // Empty when the reference was only a query or fragment, such as "#top". A decoded "%00" would
  // cut the path short in the system calls, so the file opened would differ from the one checked.
  if (decoded.empty() || decoded.find('\0') != std::string::npos) return std::nullopt;
  std::error_code ec;
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  // The leading slash is taken off because joining an absolute path to `root` would discard
  // `root`. ".." is not filtered here; the prefix comparison below judges where the path ends up.
  const fs::path wanted =
      decoded.front() == '/' ? fs::path(root) / decoded.substr(1) : fs::path(base) / decoded;
  // canonical follows every link, so a link that leads out of the folder is seen as outside.
  const fs::path real = fs::canonical(wanted, ec);
  if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
  // The slash at the end keeps a sibling out: with root "/data/site", the file
  // "/data/site-old/a.png" does not match "/data/site/".
  const std::string prefix = real_root.string() + "/";
  if (real.string().compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return real.string();
}

FindPicture UploadsFinder(std::string uploads) {
  return [uploads = std::move(uploads)](std::string_view reference) -> std::optional<std::string> {
    constexpr std::string_view kUploads = "/wp-content/uploads/";
    const std::string_view path = PathPart(reference);
    const std::size_t at = path.find(kUploads);
    if (at == std::string_view::npos) return std::nullopt;
    return FileInside(uploads, uploads, path.substr(at + kUploads.size()));
  };
}

FindPicture FolderFinder(std::string root, std::string base) {
  return [root = std::move(root),
          base = std::move(base)](std::string_view reference) -> std::optional<std::string> {
    if (HasScheme(reference) || reference.starts_with("#")) return std::nullopt;
    return FileInside(root, base, reference);
  };
}

}  // namespace blog::services::moving

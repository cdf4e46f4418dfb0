/*
 * Colours the code blocks of a body. FindCodeBlocks walks the tokens and notes, for a block that
 * names a language and holds text alone, its byte range in the HTML and its decoded code;
 * HighlightCode sends all the code to the highlighter in one call and puts each result over its
 * range. Results are matched to ranges by index, and a block without a result gets no edit.
 */
#include <string_view>
#include <vector>

#include "internal/services/body/finishing.h"
#include "internal/services/body/heading_text.h"
#include "platform/highlight/highlighter.h"
#include "platform/html/edits.h"
#include "platform/html/unescape.h"
#include "platform/log/log.h"

namespace blog::services::body {

namespace {

using platform::html::Token;
using platform::html::TokenKind;

// The language a tag's class names with "language-X" (or "lang-X"); empty when none.
std::string_view LanguageClass(const Token& tag) {
  const platform::html::Attribute* classes = tag.Find("class");
  if (classes == nullptr) return {};
  // For "hljs language-cpp" the first word matches no prefix and the second gives "cpp"; a bare
  // "language-" is passed over. The result is a view, so FindCodeBlocks copies it into a string
  // before the tokens go.
  std::string_view rest = classes->value;
  while (!rest.empty()) {
    const std::size_t blank = rest.find_first_of(" \t\n\f\r");
    const std::string_view word = rest.substr(0, blank);
    for (std::string_view prefix : {"language-", "lang-"}) {
      if (word.starts_with(prefix) && word.size() > prefix.size()) {
        return word.substr(prefix.size());
      }
    }
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  return {};
}

bool IsBlankText(std::string_view html, const Token& t) {
  return t.kind == TokenKind::kText &&
         html.substr(t.begin, t.end - t.begin).find_first_not_of(" \t\n\f\r") ==
             std::string_view::npos;
}

// A code block: where its content lies and what it is.
struct CodeBlock {
  std::size_t begin = 0, end = 0;
  platform::highlight::Block block;
};

// The first kMaxHighlightedBlocks blocks of `html` worth highlighting: <pre>, blanks,
// <code>, text alone, </code>.
std::vector<CodeBlock> FindCodeBlocks(std::string_view html) {
  const std::vector<Token> tokens = Tokens(html);
  std::vector<CodeBlock> found;
  for (std::size_t i = 0; i < tokens.size() && found.size() < kMaxHighlightedBlocks; ++i) {
    if (tokens[i].kind != TokenKind::kStartTag || tokens[i].name != "pre") continue;
    // For a pre, a code with its class, one text and the end tag, i = 0 gives j = 1, content = 2
    // and k = 3.
    std::size_t j = i + 1;
    while (j < tokens.size() && IsBlankText(html, tokens[j])) ++j;
    if (j >= tokens.size() || tokens[j].kind != TokenKind::kStartTag || tokens[j].name != "code") {
      continue;
    }
    std::string_view language = LanguageClass(tokens[j]);
    if (language.empty()) language = LanguageClass(tokens[i]);
    const std::size_t content = j + 1;
    std::size_t k = content;
    while (k < tokens.size() && tokens[k].kind == TokenKind::kText) ++k;
    if (language.empty() || k >= tokens.size() || tokens[k].kind != TokenKind::kEndTag ||
        tokens[k].name != "code") {
      // One step back, so that the loop's increment lands on token k, which may itself start
      // another pre.
      i = k > i ? k - 1 : i;
      continue;
    }
    // An empty code element has no text token; begin then equals end, and the empty text is
    // dropped below.
    const std::size_t begin = content < k ? tokens[content].begin : tokens[k].begin;
    const std::size_t end = tokens[k].begin;
    platform::html::Unescaped code = platform::html::Unescape(html.substr(begin, end - begin));
    // An incomplete decoding, as with the reference frac12, leaves the block as written.
    if (code.complete && !code.text.empty()) {
      found.push_back({begin, end, {std::string(language), std::move(code.text)}});
    }
    i = k;
  }
  return found;
}

}  // namespace

std::string HighlightCode(std::string html, const Finishing& finishing) {
  if (html.find("<pre") == std::string::npos) return html;
  std::vector<CodeBlock> blocks = FindCodeBlocks(html);
  if (blocks.empty()) return html;
  std::vector<platform::highlight::Block> code;
  code.reserve(blocks.size());
  for (CodeBlock& b : blocks) code.push_back(std::move(b.block));
  auto highlighted = finishing.highlighter.Highlight(code);

  platform::html::Edits edits;
  std::size_t failed = 0;
  const platform::error::Error* first_failure = nullptr;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (highlighted[i]) {
      edits.Replace(blocks[i].begin, blocks[i].end, std::move(*highlighted[i]));
    } else if (highlighted[i].error() != platform::highlight::ErrUnknownLanguage()) {
      // An unknown language is an ordinary outcome and is not counted. The pointer stays valid
      // because highlighted lives to the end of the function.
      if (failed++ == 0) first_failure = &highlighted[i].error();
    }
  }
  // The page is still right with plain code; the owner's log says why it is plain.
  if (failed > 0) {
    platform::log::Print("body: " + std::to_string(failed) +
                         " code block(s) left plain: " + first_failure->Text());
  }
  return edits.Apply(html);
}

}  // namespace blog::services::body

/*
 * Turns Markdown into HTML with cmark-gfm: the extensions are registered, attached to a new
 * parser, and the parsed tree is rendered to a string. Each call has its own parser and tree; only
 * the extension registry is shared.
 */
#include "platform/markdown/markdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <array>
#include <memory>
#include <mutex>

namespace platform::markdown {

namespace {

// Given to both parser and renderer. CMARK_OPT_UNSAFE keeps raw HTML and any link scheme from the
// source in the output.
constexpr int kOptions = CMARK_OPT_UNSAFE | CMARK_OPT_FOOTNOTES | CMARK_OPT_VALIDATE_UTF8;

constexpr std::array<const char*, 4> kExtensions = {"table", "strikethrough", "autolink",
                                                    "tasklist"};

// The extensions' registry is global; it is filled once, before the first parse.
void RegisterExtensions() {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};

}  // namespace

std::string ToHTML(std::string_view source) {
  RegisterExtensions();
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(kOptions));
  for (const char* name : kExtensions) {
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
  }
  cmark_parser_feed(parser.get(), source.data(), source.size());
  // The parser must outlive the rendering, which uses its extension list; declared first, it is
  // freed after the tree.
  std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
  char* html =
      cmark_render_html(document.get(), kOptions, cmark_parser_get_syntax_extensions(parser.get()));
  std::string out(html);
  // The buffer came from cmark's allocator and goes back to it, once copied.
  cmark_get_default_mem_allocator()->free(html);
  return out;
}

}  // namespace platform::markdown

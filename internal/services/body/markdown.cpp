/*
 * Converts Markdown with the library and then swaps fixed fragments of its output for
 * Russian-labelled ones by exact text match, so a change in how the library spells them would
 * leave its own text in place.
 */
#include <array>
#include <utility>

#include "internal/services/body/pipeline.h"
#include "platform/markdown/markdown.h"

namespace blog::services::body {

namespace {

// Exactly as libcmark-gfm writes them, and what a reader of this blog sees instead.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kRussian = {{
    {R"(aria-label="Back to content")", R"(aria-label="Вернуться к тексту")"},
    {R"(<input type="checkbox" checked="" disabled="" />)",
     R"(<input type="checkbox" checked="" disabled="" aria-label="Сделано" />)"},
    {R"(<input type="checkbox" disabled="" />)",
     R"(<input type="checkbox" disabled="" aria-label="Не сделано" />)"},
}};

// The search resumes after the inserted text, so a replacement is not searched again; `from` must
// not be empty, or the loop would not end.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string MarkdownToHTML(std::string_view markdown) {
  std::string html = platform::markdown::ToHTML(markdown);
  for (const auto& [english, russian] : kRussian) ReplaceAll(html, english, russian);
  return html;
}

}  // namespace blog::services::body

#include "internal/services/body/pipeline.h"

#include <array>

namespace blog::services::body {

namespace {

// The finishing steps, in order: code first (its markup is its own), then the headings'
// ids, which the table of contents links to, then the pictures. Add a step here.
constexpr std::array<Step, 4> kSteps = {HighlightCode, AnchorHeadings, TableOfContents,
                                        ShowPictures};

}  // namespace

std::string RenderBody(const models::Source& source, const Finishing& finishing) {
  std::string html =
      source.Format == models::SourceFormat::kMarkdown ? MarkdownToHTML(source.Text) : source.Text;
  for (Step step : kSteps) html = step(std::move(html), finishing);
  return html;
}

}  // namespace blog::services::body

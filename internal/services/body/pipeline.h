#pragma once
// An article body's way from its source to the stored HTML, as one function that the
// service's workers run (and tests call directly).

#include <string>

#include "internal/models/article_source.h"
#include "internal/services/body/finishing.h"

namespace blog::services::body {

// Markdown made HTML (helpers below), HTML as written; then every finishing step in order.
std::string RenderBody(const models::Source& source, const Finishing& finishing);

// Markdown to HTML (platform/markdown) with the texts that the library writes in English
// made Russian: the footnotes' way back, the task lists' check boxes.
std::string MarkdownToHTML(std::string_view markdown);

}  // namespace blog::services::body

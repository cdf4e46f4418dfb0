// The save pipeline's Markdown and finishing (platform/markdown, platform/html's tokenizer and
// edits, the heading, code and table-of-contents steps): the input's first byte chooses the
// format (odd: HTML), the rest is the body. The highlighter's program is missing, so every
// code block stays as it is: the finishing of an HTML body then only inserts (ids, anchors),
// unless it holds the table-of-contents marker, and the HTML written must hold every byte of
// the body in order. The tokens of what comes out always cover it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "internal/services/body/pipeline.h"
#include "platform/html/tokenizer.h"
#include "platform/log/log.h"

namespace {

// Whether `part`'s bytes appear in `whole` in the same order.
bool InOrder(std::string_view part, std::string_view whole) {
  std::size_t at = 0;
  for (char c : whole) {
    if (at < part.size() && part[at] == c) ++at;
  }
  return at == part.size();
}

bool TokensCover(std::string_view html) {
  platform::html::Tokenizer tokens(html);
  std::size_t at = 0;
  for (platform::html::Token t; tokens.Next(t);) {
    if (t.begin != at || t.end <= t.begin) return false;
    at = t.end;
  }
  return at == html.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    platform::log::SetSink([](std::string_view) {});  // a failed highlight logs a line
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  static platform::highlight::Highlighter highlighter({.program = "/nonexistent/highlighter"});
  const bool html = (data[0] & 1) != 0;
  const std::string body(fuzz::Text(data + 1, size - 1));
  const auto ctx = platform::async::Context::Background();
  const std::string out = blog::services::body::RenderBody(
      {html ? blog::models::SourceFormat::kHTML : blog::models::SourceFormat::kMarkdown, body},
      blog::services::body::Finishing{highlighter, ctx});
  FUZZ_CHECK(TokensCover(out));
  if (html && body.find("[[toc]]") == std::string::npos) FUZZ_CHECK(InOrder(body, out));
  return 0;
}

#pragma once
// The one way an article's body becomes the HTML that its page shows. The editor's save, its
// preview and imports all call it, so what the owner previews is what is published.
//
// Render takes the source in its format: Markdown is made HTML, HTML is taken as written;
// then both go through the same finishing (services/body lists its steps in order): fenced
// code with a language highlighted, every heading given an id and an anchor link, "[[toc]]"
// made a table of contents. Pages never render a body: the result is stored as the article's
// text.
//
// The work runs on the pipeline's own worker threads, never on the caller's: a coroutine
// caller (a request) suspends while it waits, a caller in the background context blocks.
// Any thread may call Render, any number at once.

#include <string>
#include <string_view>

#include "internal/models/article_source.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::interfaces {

class BodyPipeline {
 public:
  virtual ~BodyPipeline() = default;

  // The HTML of `source`. Errors: ErrUnavailable() (outcomes.h), wrapped, when too many
  // bodies already wait for the workers (worth a retry a moment later: 503); ErrCancelled()
  // when the caller went away; "body: no result within <n> s" when the workers did not
  // finish in time. A code block that cannot be highlighted is no error: it stays plain.
  virtual platform::error::Result<std::string> Render(const platform::async::Context& ctx,
                                                      const models::Source& source) const = 0;
};

}  // namespace blog::interfaces

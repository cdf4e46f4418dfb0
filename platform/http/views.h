#pragma once
// The template engine as the HTTP layer sees it. The engine itself lives elsewhere
// (platform/tmpl); the HTTP layer only hands it a name, the render data and a layout.

#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace platform::tmpl {
class Value;
}  // namespace platform::tmpl

namespace platform::http {

class Views {
 public:
  virtual ~Views() = default;

  // Renders the template `name` with `data` inside `layout` (empty: no layout) and appends
  // the text to `out`. On error `out` may hold partial output; the caller discards it.
  // Called concurrently from every I/O thread: implementations must be thread-safe.
  virtual platform::error::Status Render(std::string& out, std::string_view name,
                                         const platform::tmpl::Value& data,
                                         std::string_view layout) const = 0;
};

}  // namespace platform::http

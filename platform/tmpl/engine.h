#pragma once
// The HTML template engine: a set of templates loaded from a directory, with named functions,
// calls between templates, layouts (`embed`) and contextual auto-escaping decided at load time.
// The language and the escaping rules are described in docs/templates.md.
//
//   platform::tmpl::Engine views("./templates", ".html");
//   views.AddFunc("upper", [](std::span<const Value> args) -> Result<Value> { ... });
//   views.Load();                                  // logs a warning on failure
//   std::string out;
//   auto st = views.Render(out, "index", data, "_layout");
//
// Thread safety: AddFunc and Load are called once, on one thread, before any Render. After
// loading the engine is read-only; Render may then run on any number of threads at once
// (no lock is taken).

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/tmpl/value.h"

namespace platform::tmpl {

// A function templates may call by name. It receives the evaluated arguments and returns the
// value or an error, which ends the render. It must be safe to call from several threads.
using Function = std::function<platform::error::Result<Value>(std::span<const Value> args)>;

class Engine {
 public:
  // An engine over the files with `extension` (".html") under `directory`. Loads nothing yet.
  Engine(std::string directory, std::string extension);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Adds (or replaces) the function `name`. Call before Load; a template may only call
  // functions known when it is loaded. The name "embed" is the engine's own.
  void AddFunc(std::string name, Function function);

  // Walks the directory in lexical order and loads every file with the extension, named by its
  // relative path without the extension ("admin/article_edit"). The first failure (missing
  // directory, unreadable file, syntax or escaping error) stops the walk: templates read before
  // it stay loaded, the rest are missing. On failure it logs
  // "[Warning]: failed to load views: <error>" with the standard logger and returns the error.
  platform::error::Status Load();

  // Like Load, from texts in memory (name -> template text), taken in lexical order of names.
  // Logs and fails the same way. For tests and tools.
  platform::error::Status LoadTexts(const std::map<std::string, std::string>& texts);

  // True when the template `name` is loaded.
  bool Has(std::string_view name) const;

  // Renders template `name` with `data` (inside template `layout` unless `layout` is empty)
  // and appends the text to `out`. Errors: "render: template <name> does not exist",
  // "render: layout <layout> does not exist", "layout called unexpectedly." (embed outside a
  // layout render) and the errors of evaluation and of called functions. On error `out` is left
  // as it was. Safe to call from any number of threads at once after Load.
  platform::error::Status Render(std::string& out, std::string_view name, const Value& data,
                                 std::string_view layout) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::tmpl

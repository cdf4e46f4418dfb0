// The template engine: the input is one template's text, loaded (parsed, and escaped by its
// HTML context) beside a layout, then rendered alone and inside the layout with a render map
// that holds every kind of value.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz/check.h"
#include "platform/log/log.h"
#include "platform/tmpl/engine.h"

namespace {

using platform::tmpl::Value;
using Args = std::span<const Value>;
using Result = platform::error::Result<Value>;

const Value& Data() {
  static const Value data = Value::Map({
      {"pageTitle", "Статья<br>vector<int> & \"x\""},
      {"url", "javascript:alert(1)"},
      {"n", 3},
      {"yes", true},
      {"html", Value::HTML("<b>trusted</b>")},
      {"list", Value::List({"a", 2, false, Value::Map({{"Title", "<t>"}})})},
      {"map", Value::Map({{"k", "v"}, {"ArticleForm.Title", "msg"}})},
      {"record", Value::Record({{"ID", 7}, {"Title", "</script>"}, {"URL", "a b"}})},
  });
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    platform::log::SetSink([](std::string_view) {});  // a failed load logs a warning
    return true;
  }();
  (void)quiet;

  platform::tmpl::Engine engine("", ".html");
  engine.AddFunc("noescape", [](Args args) -> Result {
    if (args.size() != 1) return platform::error::Fail("noescape takes one text");
    return args[0].AsHTML();
  });
  engine.AddFunc("version", [](Args) -> Result { return Value("0"); });
  const std::map<std::string, std::string> texts = {
      {"_layout", "<!DOCTYPE html><title>{{.pageTitle}}</title><main>{{embed}}</main>"},
      {"page", std::string(fuzz::Text(data, size))},
  };
  if (!engine.LoadTexts(texts)) return 0;
  FUZZ_CHECK(engine.Has("page"));
  std::string out;
  (void)engine.Render(out, "page", Data(), "");
  out.clear();
  (void)engine.Render(out, "page", Data(), "_layout");
  return 0;
}

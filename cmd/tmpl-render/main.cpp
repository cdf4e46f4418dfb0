// tmpl-render DIR NAME [LAYOUT]: renders template NAME of the .html templates under DIR with
// the JSON object read from standard input as the render map, and writes the HTML to standard
// output. Load and render errors go to standard error, with exit status 1.

#include <boost/json/parse.hpp>

#include <iostream>
#include <iterator>
#include <string>

#include "cmd/tmpl-render/json_value.h"
#include "platform/time/time.h"
#include "platform/tmpl/engine.h"

namespace {

using platform::tmpl::Value;
using Args = std::span<const Value>;
using Result = platform::error::Result<Value>;

// Stand-ins for the functions the blog registers, so its templates load for a preview:
// noescape, gridsep and trimPrefix behave as in the server, now is the current time, version is "0"
// and ga and siteDescription are empty (the server reads them from its settings), and cover is
// always null (no uploaded pictures here: covers show as plain <img>).
void AddPreviewFunctions(platform::tmpl::Engine& engine) {
  engine.AddFunc("now", [](Args) -> Result { return Value(platform::time::Now()); });
  engine.AddFunc("noescape", [](Args args) -> Result {
    if (args.size() != 1) return platform::error::Fail("noescape takes one text");
    return args[0].AsHTML();
  });
  engine.AddFunc("gridsep", [](Args args) -> Result {
    if (args.size() != 2) return platform::error::Fail("gridsep takes two integers");
    const std::int64_t i = args[0].Int(), l = args[1].Int();
    return Value((i + 1) % 3 == 0 && l != i + 1);
  });
  engine.AddFunc("version", [](Args) -> Result { return Value("0"); });
  engine.AddFunc("ga", [](Args) -> Result { return Value(""); });
  engine.AddFunc("siteDescription", [](Args) -> Result { return Value(""); });
  engine.AddFunc("trimPrefix", [](Args args) -> Result {
    if (args.size() != 2) return platform::error::Fail("trimPrefix takes two texts");
    const std::string_view prefix = args[0].Text(), text = args[1].Text();
    return Value(text.starts_with(prefix) ? text.substr(prefix.size()) : text);
  });
  engine.AddFunc("cover", [](Args) -> Result { return Value(); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: tmpl-render DIR NAME [LAYOUT] < data.json\n";
    return 1;
  }
  std::string input(std::istreambuf_iterator<char>(std::cin), {});
  boost::system::error_code ec;
  boost::json::value json = boost::json::parse(input, ec);
  if (ec) {
    std::cerr << "tmpl-render: standard input is not JSON: " << ec.message() << "\n";
    return 1;
  }
  if (!json.is_object()) {
    std::cerr << "tmpl-render: standard input must be a JSON object\n";
    return 1;
  }
  platform::tmpl::Engine engine(argv[1], ".html");
  AddPreviewFunctions(engine);
  if (auto st = engine.Load(); !st) return 1;  // the engine logged the warning
  std::string out;
  if (auto st = engine.Render(out, argv[2], tmpl_render::FromJSON(json), argc == 4 ? argv[3] : "");
      !st) {
    std::cerr << st.error().Text() << "\n";
    return 1;
  }
  std::cout << out;
  return std::cout.good() ? 0 : 1;
}

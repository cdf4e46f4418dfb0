// tmpl-render DIR NAME [LAYOUT]: renders template NAME of the .html templates under DIR with
// the JSON object read from standard input as the render map, and writes the HTML to standard
// output. Load and render errors go to standard error, with exit status 1.

#include <boost/json/parse.hpp>

#include <iostream>
#include <iterator>
#include <string>

#include "cmd/tmpl-render/json_value.h"
#include "platform/tmpl/engine.h"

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
  // The application's functions that need no configuration; a preview needs them to load.
  engine.AddFunc("noescape",
                 [](std::span<const platform::tmpl::Value> args)
                     -> platform::error::Result<platform::tmpl::Value> {
                   if (args.size() != 1) return platform::error::Fail("noescape takes one text");
                   return args[0].AsHTML();
                 });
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

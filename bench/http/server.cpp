// A minimal server on platform/http for load figures: every GET answers the same HTML page.
//
//   bench_http_server PORT PAGE_FILE
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/http/app.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT PAGE_FILE\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  std::ostringstream content;
  content << in.rdbuf();
  const std::string page = std::move(content).str();

  platform::http::App app({.app_name = "bench"});
  app.Get("/",
          [&page](platform::http::Ctx& ctx) { return ctx.Send(page, "text/html; charset=utf-8"); });
  auto status = app.Listen(std::string("127.0.0.1:") + argv[1]);
  if (!status) {
    std::fprintf(stderr, "%s\n", status.error().Text().c_str());
    return 1;
  }
  return 0;
}

// A minimal server on platform/http for load figures: every GET answers the same HTML page.
//
//   bench_http_server PORT PAGE_FILE [THREADS [one|reuseport]]
//
// THREADS: the I/O threads (default 0: one per core the process may use); "reuseport": one
// listening socket per thread instead of one socket handing connections out.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/http/app.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: %s PORT PAGE_FILE [THREADS [one|reuseport]]\n", argv[0]);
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

  const int threads = argc > 3 ? std::atoi(argv[3]) : 0;
  const bool reuse_port = argc > 4 && std::string(argv[4]) == "reuseport";
  platform::http::App app({.app_name = "bench", .threads = threads, .reuse_port = reuse_port});
  app.Get("/",
          [&page](platform::http::Ctx& ctx) { return ctx.Send(page, "text/html; charset=utf-8"); });
  auto status = app.Listen(std::string("127.0.0.1:") + argv[1]);
  if (!status) {
    std::fprintf(stderr, "%s\n", status.error().Text().c_str());
    return 1;
  }
  return 0;
}

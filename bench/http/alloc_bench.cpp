// Allocations per request on the server's paths, counted by replacing the global operator new:
// a page answered from kept bytes (Ctx::KeepResponse), the same page through the handlers, and
// a batch of pipelined requests. One I/O thread, one keep-alive connection from a client thread
// that allocates nothing itself while counting; the first requests warm the buffers up.
//
//   bench_http_alloc [REQUESTS]      (default 20,000)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "platform/http/app.h"
#include "platform/http/kept_response.h"

namespace {

// Measures how many heap allocations one HTTP request costs by counting every call to the replaced
// operator new in a process that holds both the server and its client. The program starts the
// server, opens one loopback socket and hands it to PerRequest, which warms up, reads the counter,
// drives RoundTrip and divides the growth by the number of requests. The counter is shared by all
// threads, so an allocation anywhere in the process between the two reads is charged to the
// requests. Client code in the counted stretch must therefore stay off the heap.
std::atomic<long> allocations{0};

}  // namespace

// A size of 0 becomes 1, because malloc(0) may return null and that would be taken for exhausted
// memory.
void* operator new(std::size_t n) {
  // Relaxed order is enough: only the total matters, and no other data is published through the
  // counter.
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  // Forwards instead of counting here, so an array allocation is counted once.
  return operator new(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t align = static_cast<std::size_t>(a);
  // aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up: 100 bytes
  // at alignment 64 give (100 + 63) / 64 * 64 = 128.
  if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return operator new(n, a);
}
// Memory from malloc and from aligned_alloc is both released with free, so the sized, array and
// aligned forms below can share this one body.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}

namespace {

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  // Turns off Nagle's algorithm, so a small request leaves at once instead of waiting for earlier
  // data to be acknowledged.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Sends `request` `batch` times in one write and reads as many whole responses (each with a
// Content-Length). No allocation: a fixed buffer.
void RoundTrip(int fd, std::string_view request, int batch) {
  // Static buffers make this usable from one thread at a time. The whole batch must fit into out:
  // 16 copies of the 58-byte kept request take 928 bytes.
  static char out[64 * 1024];
  static char in[256 * 1024];
  std::size_t n = 0;
  for (int i = 0; i < batch; ++i, n += request.size())
    std::memcpy(out + n, request.data(), request.size());
  if (::send(fd, out, n, 0) != static_cast<ssize_t>(n)) std::exit(1);
  std::size_t have = 0;
  for (int done = 0; done < batch;) {
    const ssize_t got = ::recv(fd, in + have, sizeof in - have, 0);
    if (got <= 0) std::exit(1);
    have += static_cast<std::size_t>(got);
    // Take every whole response from the front.
    for (;;) {
      const std::string_view text(in, have);
      const std::size_t head_end = text.find("\r\n\r\n");
      // The head is not complete yet, so go back to recv and append after the bytes already held.
      if (head_end == std::string_view::npos) break;
      const std::size_t at = text.find("Content-Length: ");
      // The 16 skips "Content-Length: " itself; strtoul then stops at the carriage return.
      const std::size_t length = std::strtoul(in + at + 16, nullptr, 10);
      const std::size_t whole = head_end + 4 + length;
      if (have < whole) break;
      // What remains is the start of the next pipelined response. Source and target may overlap,
      // which memcpy does not allow.
      std::memmove(in, in + whole, have - whole);
      have -= whole;
      ++done;
    }
  }
}

double PerRequest(int fd, std::string_view request, int requests, int batch) {
  for (int i = 0; i < 200; ++i) RoundTrip(fd, request, batch);  // warm-up
  const long before = allocations.load();
  // With 20,000 requests and a batch of 16 this makes 1,250 rounds, which is 20,000 requests
  // again.
  for (int i = 0; i < requests / batch; ++i) RoundTrip(fd, request, batch);
  return static_cast<double>(allocations.load() - before) / requests;
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 20000;
  // The handlers capture page, kept, owner and kept_handled by reference, so these are declared
  // before app and outlive it.
  const std::string page(3500, 'x');
  platform::http::KeptResponse kept;
  auto owner = std::make_shared<int>(0);
  platform::http::App app({.app_name = "bench", .threads = 1});
  int kept_handled = 0;
  app.Get("/kept", [&](platform::http::Ctx& ctx) {
    ++kept_handled;
    ctx.SetHeader("ETag", "\"p\"");
    ctx.KeepResponse(kept, owner, std::chrono::system_clock::time_point::max());
    return ctx.Send(page, "text/html; charset=utf-8");
  });
  app.Get("/handled", [&](platform::http::Ctx& ctx) {
    ctx.SetHeader("ETag", "\"p\"");
    return ctx.Send(page, "text/html; charset=utf-8");
  });
  // Port 0 lets the system choose a free port, which app.Port() reports afterwards.
  if (auto st = app.Start("127.0.0.1:0"); !st) {
    std::fprintf(stderr, "%s\n", st.error().Text().c_str());
    return 1;
  }
  const int fd = Connect(app.Port());
  const std::string kept_request =
      "GET /kept HTTP/1.1\r\nHost: bench\r\nAccept-Encoding: gzip\r\n\r\n";
  const std::string handled_request = "GET /handled HTTP/1.1\r\nHost: bench\r\n\r\n";
  const double k = PerRequest(fd, kept_request, requests, 1);
  const double kb = PerRequest(fd, kept_request, requests, 16);
  const double h = PerRequest(fd, handled_request, requests, 1);
  std::printf("http alloc: %d requests on one connection; allocations per request:\n", requests);
  std::printf("  kept bytes (KeepResponse)          %8.3f   goal 0   (its handler ran %d times)\n",
              k, kept_handled);
  std::printf("  kept bytes, 16 pipelined at once   %8.3f   goal 0\n", kb);
  std::printf("  through the handlers               %8.3f   (%ld allocations since the start)\n", h,
              allocations.load());
  ::close(fd);
  app.Stop();
  return 0;
}

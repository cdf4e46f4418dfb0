#pragma once
// Bytes in, a request or a named refusal out: the HTTP/1.1 request reader without a socket,
// so that the connection loop and a fuzz target drive the same code. Private to platform/http.
//
//   RequestReader reader(limits, &budget);
//   reader.Begin(request);
//   while (!reader.Done() && !reader.Refused()) buffer.erase(0, reader.Put(buffer)); // + reads
//
// What it enforces beyond the syntax: the limits (header and body size), the request-target
// forms (request_target.h), exactly one valid Host on HTTP/1.1 (at most one on 1.0), transfer
// codings (only "chunked", once, last, and never with Content-Length), and the bound on the
// bodies held at one moment (BodyBudget). Trailer fields of a chunked body are read and
// dropped: they never become request headers.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/http/app.h"
#include "platform/http/exchange.h"

namespace platform::http::detail {

// Why a request cannot be read. Each is answered with its status, then the connection closes.
enum class Refusal {
  kMalformed,        // 400: syntax, framing, Host, a request-target form not accepted
  kTimeout,          // 408: not received within the read limit (decided by the connection)
  kBodyTooLarge,     // 413: over Limits::body_bytes
  kHeadersTooLarge,  // 431: over Limits::header_bytes
  kUnknownCoding,    // 501: a transfer coding other than chunked
  kBusy,             // 503: the bodies being read would pass Limits::bodies_total_bytes
};

// The status a refusal is answered with.
int StatusOf(Refusal refusal);

// The bytes of request bodies held at one moment over all connections of a server, bounded.
// Any thread.
class BodyBudget {
 public:
  explicit BodyBudget(std::size_t limit) : limit_(limit) {}
  // Takes `bytes` and returns true, or takes nothing and returns false when that would pass
  // the limit.
  bool TryTake(std::size_t bytes);
  void Give(std::size_t bytes);
  std::size_t InUse() const { return used_.load(std::memory_order_relaxed); }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

class RequestReader {
 public:
  // `limits` must outlive the reader; `budget` may be null (no bound beyond the body limit).
  RequestReader(const Limits& limits, BodyBudget* budget);
  ~RequestReader();  // gives back what it holds of the budget
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  // Starts reading a new request into `request` (cleared here; must outlive the reading).
  // Gives back the budget of the previous request's body.
  void Begin(Request& request);

  // Reads from the start of `bytes` and returns how many bytes it used; the caller keeps the
  // rest and offers it again with more appended. It stops after the header (HeaderDone), so
  // that the caller can decide when to read the body, and at the end of the request; bytes
  // after the end belong to the next request. Uses nothing once Done or Refused.
  std::size_t Put(std::string_view bytes);

  // The request line and header fields are read (and passed every check above).
  bool HeaderDone() const;
  // The whole request is read, body and trailers included.
  bool Done() const;
  // Set once the request cannot be read; nothing more is read then.
  std::optional<Refusal> Refused() const;
  // Some byte of this request was used (a cut-off request is malformed, not a quiet close).
  bool GotSome() const;
  // After Done: whether the connection may carry another request (HTTP version, Connection).
  bool KeepAlive() const;
  // Marks the request refused for a reason found outside the reader (a timeout).
  void Refuse(Refusal refusal);

  // Gives back the budget taken for the current body (also done by Begin and the destructor).
  void ReleaseBudget();

 private:
  class Parser;
  struct Impl;  // the parser of the current request, made anew in place by Begin
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http::detail

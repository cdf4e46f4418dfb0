#pragma once
// A response kept as the bytes it went out as, so that later requests like the one it answered
// get those very bytes, with only the Date value new, without running any handler.
//
// A handler whose answer is made from data that changes only at moments it knows of (a cached
// page) calls Ctx::KeepResponse(kept, owner, until). When the server then writes that answer
// and both the request and the answer are plain (below), it keeps the bytes in `kept` (once;
// the same bytes serve every I/O thread) and its I/O thread remembers that requests with the
// same target, Host and Accept-Encoding are answered with them: while `owner` lives, until
// `until`, and at most Config::kept_response_age at a stretch, after which the next such
// request runs the handlers again (and is remembered again). That bound is how soon what the
// middleware in front decides from outside state (a static file appearing at the path) shows.
//
// Plain request: GET or HEAD (a HEAD gets the head alone) over HTTP/1.1, no body, no
// Connection field but "keep-alive", and none of Origin, Expect, Range, If-Range, If-Match,
// If-None-Match, If-Modified-Since, If-Unmodified-Since, Upgrade; such requests always run the
// handlers. Plain answer: status 200 to a GET, the connection kept open.
//
// By calling KeepResponse the handler promises that its answer, and what every middleware
// around it adds, depends on nothing of a plain request but its method, target, Host and
// Accept-Encoding, until one of the three ends above.
//
// Pipelined requests answered from kept bytes go out in one write per batch. The bytes are
// written from where they are kept, by every connection; only a head that a slow client has
// not taken yet is copied while it waits.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace platform::http {

// The complete bytes of one response: its head, and its body shared with whoever made it (the
// body of a cached page is not copied for the server to keep it).
struct ResponseBytes {
  std::string head;                         // status line, header fields, empty line
  std::shared_ptr<const std::string> body;  // never null; empty for an answer without one
  std::size_t date_at = 0;                  // where the Date value begins in `head`
  std::size_t date_size = 0;                // its length
  // The route that answered, as Config::on_served reports it (a text that lives as long as
  // the server: Exchange::RouteLabel).
  std::string_view route;
};

// Where the bytes of one answer are kept: empty until the server first writes that answer.
// Any thread may call any member at any time; reading what is kept takes no lock.
class KeptResponse {
 public:
  KeptResponse() = default;
  KeptResponse(const KeptResponse&) = delete;
  KeptResponse& operator=(const KeptResponse&) = delete;

  // The kept bytes, or null. They stay the same for as long as this object lives.
  const ResponseBytes* Bytes() const { return view_.load(std::memory_order_acquire); }

  // For the server: keeps `bytes` unless bytes are kept already; returns the kept ones.
  std::shared_ptr<const ResponseBytes> Keep(std::shared_ptr<const ResponseBytes> bytes);
  // For the server: the kept bytes as shared ownership (null when none are kept).
  std::shared_ptr<const ResponseBytes> Shared() const;

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const ResponseBytes> kept_;  // under mu_; set once
  std::atomic<const ResponseBytes*> view_{nullptr};
};

}  // namespace platform::http

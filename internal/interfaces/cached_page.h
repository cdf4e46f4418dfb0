#pragma once
// One entry of the page cache: a render map that never changes once stored, and the answers
// made from it, kept beside it so that a page is rendered, hashed and compressed once rather
// than per request.
//
// An answer is made for a time: a page shows the current year, so its bytes hold until the
// end of the year they were rendered in (a feed or a sitemap: for ever). Current() gives the
// answer that holds now, or null, and the caller renders and keeps a new one. Answers are never
// dropped while their page lives, so a pointer to one is good as long as the caller holds the
// page (a page lives a year or more only when nothing was changed all that time; then it keeps
// one answer per year).
//
// Every member may be called from any thread at any time. Current() and the body, tag and
// coded forms of a kept answer take no lock once made; Keep() and the first In() of a coding
// take the page's own lock for as long as they make what they keep (a compression at most).
// Beside each form the server keeps the whole response that sends it (Answer::Kept), for as
// long as the page lives.

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/compress/compress.h"
#include "platform/http/kept_response.h"
#include "platform/tmpl/value.h"

namespace blog::interfaces {

class CachedPage {
 public:
  using Clock = std::chrono::system_clock;

  // One rendering of the map, complete with what its headers need.
  class Answer {
   public:
    struct Coded {
      std::string body;
      std::string etag;  // weak tag of this coding
    };

    Answer(std::string body, std::string content_type, Clock::time_point valid_until);
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    const std::string& Body() const { return body_; }
    const std::string& ContentType() const { return content_type_; }
    // The strong tag of Body().
    const std::string& ETag() const { return etag_; }
    Clock::time_point ValidUntil() const { return valid_until_; }

    // Body() in `encoding` at the best level, compressed on the first call for that coding
    // (callers meanwhile wait for it). Null for identity, for a body too small to gain and when
    // compression failed or did not make it smaller.
    const Coded* In(platform::compress::Encoding encoding) const;

    // The body's bytes and those of the compressed forms made so far.
    std::size_t Bytes() const {
      return body_.size() + coded_bytes_.load(std::memory_order_relaxed);
    }
    // Where the server keeps the whole response (status line, headers, body) that sends this
    // answer in `sent` (the coding its body went out in, identity when In() gave null), so
    // that it answers like requests with those bytes (platform/http/kept_response.h).
    platform::http::KeptResponse& Kept(platform::compress::Encoding sent) const;

   private:
    std::string body_;
    std::string content_type_;
    std::string etag_;
    Clock::time_point valid_until_;
    mutable std::array<std::once_flag, 2> once_;
    mutable std::array<std::unique_ptr<const Coded>, 2> coded_;
    mutable std::atomic<std::size_t> coded_bytes_{0};
    mutable std::array<platform::http::KeptResponse, 3> kept_;  // identity, brotli, gzip
  };

  explicit CachedPage(platform::tmpl::Value map) : map_(std::move(map)) {}
  CachedPage(const CachedPage&) = delete;
  CachedPage& operator=(const CachedPage&) = delete;

  const platform::tmpl::Value& Map() const { return map_; }

  // The kept answer that still holds at `now`, or null.
  const Answer* Current(Clock::time_point now) const;

  // Keeps `body` as the answer until `valid_until` and returns it; when another thread kept
  // one meanwhile that holds at `now`, that one is returned instead and `body` is dropped.
  const Answer& Keep(std::string body, std::string content_type, Clock::time_point valid_until,
                     Clock::time_point now) const;

  // The bytes of every answer kept: the bodies and the compressed forms made so far (for the
  // cache's figures). Takes the page's lock for the count.
  std::size_t Bytes() const;

 private:
  platform::tmpl::Value map_;
  mutable std::mutex mu_;
  mutable std::vector<std::unique_ptr<const Answer>> answers_;  // every answer kept, under mu_
  mutable std::atomic<const Answer*> current_{nullptr};
};

// The end of the local calendar year that `now` falls in: when bytes that show the year stop
// being right. Any thread may call it. Each thread keeps the bounds of the year it last
// answered for, so the process's time zone is read once per year per thread: a change of the
// zone while the process runs (it has none) would be seen from the next year on.
CachedPage::Clock::time_point EndOfLocalYear(CachedPage::Clock::time_point now);

}  // namespace blog::interfaces

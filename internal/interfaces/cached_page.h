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
// Compressed forms: the form a page keeps in a coding is made at the best level on the
// background threads of its upkeep (PageUpkeep::Background), never on a request's thread;
// until it exists, the first request that asks for the coding makes a fast-level form on its
// own thread and every request meanwhile gets that (or, while that one is being made, the
// body as it is), and no request waits for another's compression. Only the best form, or the
// body when no form gains, is final: the one every later request gets, which the server may
// keep (Answer::Kept).
//
// Bytes: a page counts what it holds (the map, each answer's body, each compressed form, the
// heads the server keeps beside them) and tells its upkeep of every change, from whichever
// thread makes it, so that the cache that holds the page knows its true size at any moment.
//
// Every member may be called from any thread at any time. Current() and the forms of a kept
// answer take no lock once made; Keep() takes the page's own lock for a moment.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/compress/compress.h"
#include "platform/http/kept_response.h"
#include "platform/tmpl/value.h"

namespace blog::interfaces {

// What the pages of one cache share: where their bytes are counted and the threads that make
// their best compressed forms. Made by the cache (services/cache); any thread may call it.
class PageUpkeep {
 public:
  virtual ~PageUpkeep() = default;
  // Bytes a page took (positive) or let go of (negative).
  virtual void Count(std::int64_t bytes) = 0;
  // Runs `job` on a background thread soon; false (the job dropped unrun) when too much waits.
  virtual bool Background(std::function<void()> job) = 0;
};

// A page with an upkeep must be owned by a std::shared_ptr (its background work holds it
// weakly).
class CachedPage : public std::enable_shared_from_this<CachedPage> {
 public:
  using Clock = std::chrono::system_clock;

  // One rendering of the map, complete with what its headers need.
  class Answer {
   public:
    struct Coded {
      std::shared_ptr<const std::string> body;
      std::string etag;  // weak tag of this coding
    };
    // What to send in a coding now: `coded`, or the body as it is when null. `final`: every
    // later request gets the same (the server may keep it); otherwise a better form is on
    // its way and the answer should not be kept.
    struct Form {
      std::shared_ptr<const Coded> coded;
      bool final = true;
    };

    Answer(std::string body, std::string content_type, Clock::time_point valid_until,
           const CachedPage& page);
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    const std::string& Body() const { return *body_; }
    // The body as bytes the server may send without a copy (Ctx::SendShared).
    const std::shared_ptr<const std::string>& SharedBody() const { return body_; }
    const std::string& ContentType() const { return content_type_; }
    // The strong tag of Body().
    const std::string& ETag() const { return etag_; }
    Clock::time_point ValidUntil() const { return valid_until_; }

    // The form to send in `encoding` now (see the header's note on compressed forms): the
    // best form once made; before that, the best one is asked of the page's upkeep (made while
    // the page lives) and the fast form or the body is given, not final. Final identity for
    // identity, for a body too small to gain and when compression failed or did not make it
    // smaller. Without an upkeep the best form is made on the calling thread (for tests and
    // pages never cached).
    Form In(platform::compress::Encoding encoding) const;
    // Where the server keeps the whole response (status line, headers, body) that sends this
    // answer in `sent` (the coding its body went out in, identity when In() gave none), so
    // that it answers like requests with those bytes (platform/http/kept_response.h).
    platform::http::KeptResponse& Kept(platform::compress::Encoding sent) const;

   private:
    enum State : std::uint8_t { kNone, kQueued, kBest, kUseless };
    // Makes the best form of `slot` (0: brotli, 1: gzip), unless it is made already.
    void MakeBest(std::size_t slot) const;
    // The fast form of `slot` for a request while the best one is not there.
    Form Interim(std::size_t slot) const;
    void Count(std::int64_t bytes) const;

    const CachedPage& page_;
    std::shared_ptr<const std::string> body_;
    std::string content_type_;
    std::string etag_;
    Clock::time_point valid_until_;
    mutable std::array<std::atomic<State>, 2> state_{};
    mutable std::mutex mu_;  // guards what follows; never held while compressing
    mutable std::array<std::shared_ptr<const Coded>, 2> best_;     // set once, before kBest
    mutable std::array<std::shared_ptr<const Coded>, 2> interim_;  // until the best is made
    mutable std::array<bool, 2> making_{};                         // a fast form is being made
    mutable std::array<platform::http::KeptResponse, 3> kept_;     // identity, brotli, gzip
  };

  // `upkeep` counts the page's bytes and makes its best compressed forms; null for a page
  // that is never cached (then nothing is counted and forms are made where they are asked).
  explicit CachedPage(platform::tmpl::Value map, std::shared_ptr<PageUpkeep> upkeep = nullptr);
  ~CachedPage();
  CachedPage(const CachedPage&) = delete;
  CachedPage& operator=(const CachedPage&) = delete;

  const platform::tmpl::Value& Map() const { return map_; }

  // The kept answer that still holds at `now`, or null.
  const Answer* Current(Clock::time_point now) const;

  // Keeps `body` as the answer until `valid_until` and returns it; when another thread kept
  // one meanwhile that holds at `now`, that one is returned instead and `body` is dropped.
  const Answer& Keep(std::string body, std::string content_type, Clock::time_point valid_until,
                     Clock::time_point now) const;

  // What the page holds in memory, as it stands: the map (an estimate from its values,
  // platform::tmpl::Value::HeapBytes, taken again once the first answer has been rendered from
  // it) and every answer kept with its forms. No lock.
  std::size_t Bytes() const { return bytes_.load(std::memory_order_relaxed); }

 private:
  friend class Answer;
  void Count(std::int64_t bytes) const;

  platform::tmpl::Value map_;
  std::shared_ptr<PageUpkeep> upkeep_;
  mutable std::mutex mu_;
  mutable std::vector<std::unique_ptr<const Answer>> answers_;  // every answer kept, under mu_
  mutable std::atomic<const Answer*> current_{nullptr};
  mutable std::size_t map_bytes_ = 0;               // as counted, under mu_
  mutable bool map_measured_after_render_ = false;  // under mu_
  mutable std::atomic<std::size_t> bytes_{0};
};

// The end of the local calendar year that `now` falls in: when bytes that show the year stop
// being right. Any thread may call it. Each thread keeps the bounds of the year it last
// answered for, so the process's time zone is read once per year per thread: a change of the
// zone while the process runs (it has none) would be seen from the next year on.
CachedPage::Clock::time_point EndOfLocalYear(CachedPage::Clock::time_point now);

}  // namespace blog::interfaces

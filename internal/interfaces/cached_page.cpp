#include "internal/interfaces/cached_page.h"

#include <ctime>

#include "platform/http/etag.h"

namespace blog::interfaces {

namespace compress = platform::compress;

CachedPage::Answer::Answer(std::string body, std::string content_type,
                           Clock::time_point valid_until)
    : body_(std::move(body)),
      content_type_(std::move(content_type)),
      etag_(platform::http::ETagOf(body_)),
      valid_until_(valid_until) {}

const CachedPage::Answer::Coded* CachedPage::Answer::In(compress::Encoding encoding) const {
  if (encoding == compress::Encoding::kIdentity) return nullptr;
  const std::size_t slot = encoding == compress::Encoding::kBrotli ? 0 : 1;
  std::call_once(once_[slot], [&] {
    if (body_.size() < compress::kMinCompressedBody) return;
    auto packed = compress::Compress(body_, encoding, compress::Level::kBest);
    if (!packed || packed->size() >= body_.size()) return;
    coded_[slot] = std::make_unique<const Coded>(
        Coded{std::move(*packed), platform::http::ETagInCoding(etag_, compress::Name(encoding))});
    coded_bytes_.fetch_add(coded_[slot]->body.size(), std::memory_order_relaxed);
  });
  return coded_[slot].get();
}

platform::http::KeptResponse& CachedPage::Answer::Kept(compress::Encoding sent) const {
  switch (sent) {
    case compress::Encoding::kBrotli:
      return kept_[1];
    case compress::Encoding::kGzip:
      return kept_[2];
    default:
      return kept_[0];
  }
}

const CachedPage::Answer* CachedPage::Current(Clock::time_point now) const {
  const Answer* answer = current_.load(std::memory_order_acquire);
  return answer && now < answer->ValidUntil() ? answer : nullptr;
}

const CachedPage::Answer& CachedPage::Keep(std::string body, std::string content_type,
                                           Clock::time_point valid_until,
                                           Clock::time_point now) const {
  std::lock_guard lock(mu_);
  if (const Answer* kept = Current(now)) return *kept;
  answers_.push_back(
      std::make_unique<const Answer>(std::move(body), std::move(content_type), valid_until));
  current_.store(answers_.back().get(), std::memory_order_release);
  return *answers_.back();
}

std::size_t CachedPage::Bytes() const {
  std::lock_guard lock(mu_);
  std::size_t bytes = 0;
  for (const auto& answer : answers_) bytes += answer->Bytes();
  return bytes;
}

namespace {

// The start of January 1 of local year `tm_year` (years since 1900), or -1.
std::time_t StartOfLocalYear(int tm_year) {
  std::tm first{};
  first.tm_year = tm_year;
  first.tm_mon = 0;
  first.tm_mday = 1;
  first.tm_isdst = -1;
  return std::mktime(&first);
}

}  // namespace

CachedPage::Clock::time_point EndOfLocalYear(CachedPage::Clock::time_point now) {
  using Clock = CachedPage::Clock;
  // The bounds of the year the last call on this thread fell in: every page built in a year
  // asks for the same end, so the zone's rules are consulted once a year per thread, not
  // once per page.
  thread_local Clock::time_point year_start = Clock::time_point::max();
  thread_local Clock::time_point year_end = Clock::time_point::min();
  if (now >= year_start && now < year_end) return year_end;
  const std::time_t t = Clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const std::time_t end = StartOfLocalYear(local.tm_year + 1);
  // Rounded down to the second: the bytes are replaced a moment early rather than late.
  if (end == static_cast<std::time_t>(-1)) return now;
  const std::time_t start = StartOfLocalYear(local.tm_year);
  if (start != static_cast<std::time_t>(-1)) {
    year_start = Clock::from_time_t(start);
    year_end = Clock::from_time_t(end);
  }
  return Clock::from_time_t(end);
}

}  // namespace blog::interfaces

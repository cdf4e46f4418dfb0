#include "internal/interfaces/cached_page.h"

#include <ctime>

#include "platform/http/etag.h"

namespace blog::interfaces {

namespace compress = platform::compress;

namespace {

// What the server keeps of each coding's response beyond the shared body: its head.
constexpr std::size_t kKeptHeadBytes = 512;

std::size_t SlotOf(compress::Encoding encoding) {
  return encoding == compress::Encoding::kBrotli ? 0 : 1;
}

compress::Encoding EncodingOf(std::size_t slot) {
  return slot == 0 ? compress::Encoding::kBrotli : compress::Encoding::kGzip;
}

}  // namespace

CachedPage::Answer::Answer(std::string body, std::string content_type,
                           Clock::time_point valid_until, const CachedPage& page)
    : page_(page),
      body_(std::make_shared<const std::string>(std::move(body))),
      content_type_(std::move(content_type)),
      etag_(platform::http::ETagOf(*body_)),
      valid_until_(valid_until) {
  Count(static_cast<std::int64_t>(body_->capacity() + kept_.size() * kKeptHeadBytes));
}

void CachedPage::Answer::Count(std::int64_t bytes) const {
  page_.Count(bytes);
}

CachedPage::Answer::Form CachedPage::Answer::In(compress::Encoding encoding) const {
  if (encoding == compress::Encoding::kIdentity || body_->size() < compress::kMinCompressedBody) {
    return {};
  }
  const std::size_t slot = SlotOf(encoding);
  State state = state_[slot].load(std::memory_order_acquire);
  if (state == kNone) {
    if (!page_.upkeep_) {
      MakeBest(slot);
    } else if (state_[slot].compare_exchange_strong(state, kQueued, std::memory_order_acq_rel)) {
      const bool queued = page_.upkeep_->Background([this, page = page_.weak_from_this(), slot] {
        // The answer lives as long as its page; a page gone by then needs no form.
        if (const auto alive = page.lock()) MakeBest(slot);
      });
      // Refused for now (too much waits): a later request asks again.
      if (!queued) state_[slot].store(kNone, std::memory_order_release);
    }
    state = state_[slot].load(std::memory_order_acquire);
  }
  if (state == kBest) return {best_[slot], true};
  if (state == kUseless) return {};
  return Interim(slot);
}

CachedPage::Answer::Form CachedPage::Answer::Interim(std::size_t slot) const {
  {
    std::lock_guard lock(mu_);
    if (interim_[slot]) return {interim_[slot], false};
    // Another request makes it now: this one goes as it is rather than wait.
    if (making_[slot]) return {nullptr, false};
    making_[slot] = true;
  }
  const compress::Encoding encoding = EncodingOf(slot);
  auto packed = compress::Compress(*body_, encoding, compress::Level::kFast);
  std::shared_ptr<const Coded> made;
  if (packed && packed->size() < body_->size()) {
    made = std::make_shared<const Coded>(
        Coded{std::make_shared<const std::string>(std::move(*packed)),
              platform::http::ETagInCoding(etag_, compress::Name(encoding))});
  }
  std::lock_guard lock(mu_);
  making_[slot] = false;
  const State state = state_[slot].load(std::memory_order_acquire);
  if (state == kBest) return {best_[slot], true};
  if (state == kUseless || !made) return {nullptr, state == kUseless};
  interim_[slot] = made;
  Count(static_cast<std::int64_t>(made->body->capacity()));
  return {std::move(made), false};
}

void CachedPage::Answer::MakeBest(std::size_t slot) const {
  const compress::Encoding encoding = EncodingOf(slot);
  auto packed = compress::Compress(*body_, encoding, compress::Level::kBest);
  std::shared_ptr<const Coded> interim;  // let go of after the lock
  std::lock_guard lock(mu_);
  if (state_[slot].load(std::memory_order_relaxed) >= kBest) return;
  if (packed && packed->size() < body_->size()) {
    best_[slot] = std::make_shared<const Coded>(
        Coded{std::make_shared<const std::string>(std::move(*packed)),
              platform::http::ETagInCoding(etag_, compress::Name(encoding))});
    Count(static_cast<std::int64_t>(best_[slot]->body->capacity()));
    state_[slot].store(kBest, std::memory_order_release);
  } else {
    state_[slot].store(kUseless, std::memory_order_release);
  }
  // The fast form has served its time; requests that still send it hold their own share.
  interim = std::move(interim_[slot]);
  if (interim) Count(-static_cast<std::int64_t>(interim->body->capacity()));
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

CachedPage::CachedPage(platform::tmpl::Value map, std::shared_ptr<PageUpkeep> upkeep)
    : map_(std::move(map)), upkeep_(std::move(upkeep)) {
  map_bytes_ = map_.HeapBytes();
  Count(static_cast<std::int64_t>(map_bytes_));
}

CachedPage::~CachedPage() {
  if (upkeep_) upkeep_->Count(-static_cast<std::int64_t>(Bytes()));
}

void CachedPage::Count(std::int64_t bytes) const {
  bytes_.fetch_add(static_cast<std::size_t>(bytes), std::memory_order_relaxed);
  if (upkeep_) upkeep_->Count(bytes);
}

const CachedPage::Answer* CachedPage::Current(Clock::time_point now) const {
  const Answer* answer = current_.load(std::memory_order_acquire);
  return answer && now < answer->ValidUntil() ? answer : nullptr;
}

const CachedPage::Answer& CachedPage::Keep(std::string body, std::string content_type,
                                           Clock::time_point valid_until,
                                           Clock::time_point now) const {
  std::lock_guard lock(mu_);
  if (!map_measured_after_render_) {
    // Rendering made the escaped forms of the map's texts, which the map keeps from now on.
    map_measured_after_render_ = true;
    const std::size_t measured = map_.HeapBytes();
    Count(static_cast<std::int64_t>(measured) - static_cast<std::int64_t>(map_bytes_));
    map_bytes_ = measured;
  }
  if (const Answer* kept = Current(now)) return *kept;
  answers_.push_back(
      std::make_unique<const Answer>(std::move(body), std::move(content_type), valid_until, *this));
  current_.store(answers_.back().get(), std::memory_order_release);
  return *answers_.back();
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

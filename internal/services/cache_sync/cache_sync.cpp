#include "internal/services/cache_sync/cache_sync.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <vector>

#include "internal/repositories/outcome/outcome.h"
#include "internal/services/db/db.h"
#include "platform/log/log.h"
#include "platform/pg/listener.h"

namespace blog::services::cache_sync {

using platform::error::Fail;

namespace {

constexpr std::string_view kAnnounce = "SELECT pg_notify($1, $2)";
// How long one attempt to connect may take when DB_CONNECT_TIMEOUT sets no bound: the
// listener must not hang for good on a server that never answers.
constexpr std::chrono::seconds kUnboundedConnect{10};
// The longest payload of a change of some pages (PostgreSQL takes less than 8000 bytes).
constexpr std::size_t kMaxPagesPayload = 7000;

class cacheSync final : public interfaces::CacheSync {
 public:
  cacheSync(std::string id, std::string channel, std::int64_t max_age,
            std::shared_ptr<interfaces::Cache> cache, std::shared_ptr<platform::pg::DB> db,
            std::shared_ptr<const interfaces::MediaLibrary> media)
      : id_(std::move(id)),
        channel_(std::move(channel)),
        max_age_(max_age),
        cache_(std::move(cache)),
        db_(std::move(db)),
        media_(std::move(media)) {}

  platform::error::Status Start(platform::pg::ListenerOptions options) {
    auto listener = platform::pg::Listener::Start(
        std::move(options),
        {.listening = [this](bool again) { OnListening(again); },
         .notified = [this](std::span<const std::string> payloads) { OnNotified(payloads); },
         .lost = [this](std::string_view why) { OnLost(why); },
         .down_tick = [this] { OnDownTick(); }});
    if (!listener) return Fail(listener.error());
    listener_ = std::move(*listener);
    return {};
  }

  platform::error::Status Announce(const platform::async::Context& in) override {
    return Send(in, [&](std::int64_t n) { return Payload(id_, n); });
  }

  platform::error::Status AnnouncePages(const platform::async::Context& in,
                                        std::span<const std::string> keys) override {
    return Send(in, [&](std::int64_t n) {
      std::string payload = PagesPayload(id_, n, keys);
      // A notification holds less than 8000 bytes: a change of more pages than that names is
      // announced as a change of every page.
      return payload.size() > kMaxPagesPayload ? Payload(id_, n) : std::move(payload);
    });
  }

  platform::error::Status AnnounceMediaRemoved(const platform::async::Context& in,
                                               std::string_view hash) override {
    return Send(in, [&](std::int64_t n) { return MediaPayload(id_, n, hash); });
  }

  platform::error::Status AnnouncePageGone(const platform::async::Context& in,
                                           std::string_view base) override {
    return Send(in, [&](std::int64_t n) { return GonePagePayload(id_, n, base); });
  }

  const std::string& InstanceID() const override { return id_; }

  Stats GetStats() const override {
    return {.listening = listener_->Listening(),
            .reconnects = listener_->Reconnects(),
            .announced = announced_.load(std::memory_order_relaxed),
            .heard = heard_.load(std::memory_order_acquire),
            .unsynced_flushes = unsynced_flushes_.load(std::memory_order_relaxed),
            .unsynced_kept = unsynced_kept_.load(std::memory_order_relaxed)};
  }

  void Stop() override { listener_->Stop(); }

 private:
  // Sends, with `in`, the payload `make` writes for this instance's next announcement (its
  // number).
  template <typename Make>
  platform::error::Status Send(const platform::async::Context& in, const Make& make) {
    const std::int64_t n = announced_.fetch_add(1, std::memory_order_relaxed) + 1;
    return repositories::Named(db_->Exec(in, kAnnounce, {channel_, make(n)}));
  }

  // The handlers run on the listener's thread.
  void OnNotified(std::span<const std::string> payloads) {
    std::int64_t foreign = 0;
    bool every_page = false;
    std::vector<std::string> some_pages;
    std::vector<std::string_view> gone;
    for (const std::string& p : payloads) {
      // This instance emptied its own cache when its write committed.
      if (SenderOf(p) == id_) continue;
      ++foreign;
      if (const std::string_view removed = RemovedMediaOf(p); !removed.empty()) {
        if (media_) media_->Forget(std::string(removed));
      } else if (auto keys = PagesOf(p)) {
        some_pages.insert(some_pages.end(), keys->begin(), keys->end());
      } else {
        every_page = true;
        if (const std::string_view base = GonePageOf(p); !base.empty()) gone.push_back(base);
      }
    }
    if (foreign == 0) return;
    // One flush for a burst of changes, counted after it: whoever reads the count of changes
    // heard finds the cache emptied for them already.
    if (every_page) {
      cache_->FlushAll();
    } else if (!some_pages.empty()) {
      cache_->Flush(some_pages);
    }
    for (const std::string_view base : gone) cache_->ForgetEverywhere(base);
    heard_.fetch_add(foreign, std::memory_order_release);
  }

  // The cache is kept for now: the down ticks bound how long, once another instance has been
  // heard (a connection that comes back at once empties it then). An instance that never
  // heard another is taken to be alone: nobody else can change the pages it keeps.
  void OnLost(std::string_view why) {
    if (heard_.load(std::memory_order_acquire) == 0) {
      platform::log::Printf(
          "page cache: not listening for other instances' changes ({}); no other instance has "
          "been heard, so pages are kept until it is back",
          why);
      return;
    }
    platform::log::Printf(
        "page cache: not listening for other instances' changes ({}); pages are kept at most "
        "{} s until it is back",
        why, max_age_);
  }

  void OnDownTick() {
    if (heard_.load(std::memory_order_acquire) == 0) {
      unsynced_kept_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    Flush();
  }

  void OnListening(bool again) {
    if (!again) return;
    // What was announced meanwhile is lost.
    Flush();
    platform::log::Print("page cache: listening for other instances' changes again");
  }

  // Empties the cache when there is no announcement to go by, on a down tick or after a
  // reconnection; counted apart from heard_.
  void Flush() {
    cache_->FlushAll();
    unsynced_flushes_.fetch_add(1, std::memory_order_relaxed);
  }

  const std::string id_;
  const std::string channel_;
  const std::int64_t max_age_;
  const std::shared_ptr<interfaces::Cache> cache_;
  const std::shared_ptr<platform::pg::DB> db_;
  const std::shared_ptr<const interfaces::MediaLibrary> media_;
  std::atomic<std::int64_t> announced_{0};
  std::atomic<std::int64_t> heard_{0};
  std::atomic<std::int64_t> unsynced_flushes_{0};
  std::atomic<std::int64_t> unsynced_kept_{0};
  std::unique_ptr<platform::pg::Listener> listener_;  // last: its thread ends first
};

}  // namespace

std::string NewInstanceID() {
  std::random_device random;
  // Two 32-bit draws fill the high and low halves of one 64-bit number.
  const std::uint64_t n = (static_cast<std::uint64_t>(random()) << 32) ^ random();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id(16, '0');
  // Takes four bits at a time from the top: i = 0 shifts by 60, i = 15 by 0. Leading zeros stay,
  // so 31 becomes 000000000000001f.
  for (int i = 0; i < 16; ++i) id[static_cast<std::size_t>(i)] = kHex[(n >> (60 - 4 * i)) & 15];
  return id;
}

// The id must contain no blank, since SenderOf cuts at the first one.
std::string Payload(std::string_view instance_id, std::int64_t count) {
  return std::string(instance_id) + " " + std::to_string(count);
}

std::string MediaPayload(std::string_view instance_id, std::int64_t count, std::string_view hash) {
  return Payload(instance_id, count) + " media " + std::string(hash);
}

namespace {

// What follows a payload's "ID COUNT " (its third word on); nothing when it has no third word.
std::optional<std::string_view> AfterCount(std::string_view payload) {
  std::size_t at = 0;
  for (int word = 0; word < 2; ++word) {
    at = payload.find(' ', at);
    if (at == std::string_view::npos) return std::nullopt;
    ++at;
  }
  return payload.substr(at);
}

// What a payload "ID COUNT KIND NAME" names after `kind` (its third word); empty for any other.
std::string_view NamedAs(std::string_view payload, std::string_view kind) {
  const auto after = AfterCount(payload);
  if (!after) return {};
  const std::string_view rest = *after;
  if (!rest.starts_with(kind) || rest.size() <= kind.size() || rest[kind.size()] != ' ') return {};
  return rest.substr(kind.size() + 1);
}

}  // namespace

std::string_view RemovedMediaOf(std::string_view payload) {
  return NamedAs(payload, "media");
}

std::string GonePagePayload(std::string_view instance_id, std::int64_t count,
                            std::string_view base) {
  return Payload(instance_id, count) + " page " + std::string(base);
}

std::string_view GonePageOf(std::string_view payload) {
  return NamedAs(payload, "page");
}

namespace {

constexpr std::string_view kPages = "pages";

bool Escaped(unsigned char c) {
  return c <= ' ' || c == '%' || c == 0x7f;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string PagesPayload(std::string_view instance_id, std::int64_t count,
                         std::span<const std::string> keys) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = Payload(instance_id, count);
  out += ' ';
  out += kPages;
  for (const std::string& key : keys) {
    out += ' ';
    for (const char c : key) {
      const auto byte = static_cast<unsigned char>(c);
      if (!Escaped(byte)) {
        out += c;
        continue;
      }
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::optional<std::vector<std::string>> PagesOf(std::string_view payload) {
  // "ID COUNT pages KEY...": the words after the third.
  const auto after = AfterCount(payload);
  if (!after) return std::nullopt;
  std::string_view rest = *after;
  if (rest.substr(0, rest.find(' ')) != kPages) return std::nullopt;
  rest.remove_prefix(std::min(rest.size(), kPages.size() + 1));
  std::vector<std::string> keys;
  while (!rest.empty()) {
    const std::string_view word = rest.substr(0, rest.find(' '));
    rest.remove_prefix(std::min(rest.size(), word.size() + 1));
    std::string key;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (word[i] != '%') {
        key += word[i];
        continue;
      }
      // A key that does not read back means the payload is not one of ours: every page.
      if (i + 2 >= word.size()) return std::nullopt;
      const int hi = HexValue(word[i + 1]);
      const int lo = HexValue(word[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      key += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

// The result is a view into the payload and lives no longer than it does. Without a blank it is
// empty, which equals no instance id, so OnNotified treats the message as foreign.
std::string_view SenderOf(std::string_view payload) {
  const std::size_t blank = payload.find(' ');
  return blank == std::string_view::npos ? std::string_view() : payload.substr(0, blank);
}

platform::error::Result<std::shared_ptr<interfaces::CacheSync>> Init(
    const std::shared_ptr<const interfaces::Env>& env, std::shared_ptr<interfaces::Cache> cache,
    std::shared_ptr<platform::pg::DB> db, Options options) {
  // Checked when the settings were read; kept in bounds here too, so that a record made in
  // code cannot make the listener flush in a busy loop.
  const std::int64_t max_age = std::clamp<std::int64_t>(env->GetCacheUnsyncedMaxAge(), 1, 3600);
  std::string id = NewInstanceID();
  const std::int64_t connect = env->GetDBConnectTimeout();
  platform::pg::ListenerOptions listen{
      .conninfo = db::ConnString(*env),
      .channel = options.channel,
      .application_name = "quorvale listener " + id,
      .connect_timeout = connect > 0 && connect < 3600
                             ? std::chrono::milliseconds(std::chrono::seconds(connect))
                             : std::chrono::milliseconds(kUnboundedConnect),
      .backoff_first = options.backoff_first,
      .backoff_most = options.backoff_most,
      .down_every = std::chrono::seconds(max_age),
      .dead_after = std::chrono::seconds(std::max<std::int64_t>(2, max_age)),
  };
  auto sync = std::make_shared<cacheSync>(std::move(id), options.channel, max_age, std::move(cache),
                                          std::move(db), std::move(options.media));
  if (auto started = sync->Start(std::move(listen)); !started) return Fail(started.error());
  return sync;
}

}  // namespace blog::services::cache_sync

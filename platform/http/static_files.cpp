// Static files with a short-lived in-memory cache and a lookup that cannot leave the root.
#include "platform/http/static_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <sstream>
#include <unordered_map>

#include "platform/http/ctx.h"
#include "platform/http/etag.h"
#include "platform/http/form.h"
#include "platform/http/header_list.h"
#include "platform/http/http_date.h"

namespace platform::http {

namespace {

// Answers GET and HEAD requests from a folder and passes the rest on to the next handler. Serve
// turns the request path into a relative one with SafeRelative, and Find looks that up in a map
// shared by the threads. On a miss or an expired entry Load reads the disk through Locate, which
// resolves links and checks the result against the root. Failed lookups are remembered like found
// files, so repeated requests for a missing path cost no disk access until the entry expires.
// StaticFileSize uses the same two path steps but skips the cache.
constexpr std::size_t kMaxEntries = 4096;                   // paths remembered (found or not)
constexpr std::size_t kMaxCachedFile = 8 * 1024 * 1024;     // larger files are read each time
constexpr std::size_t kMaxServedFile = 256 * 1024 * 1024;   // larger files are not served
constexpr std::size_t kMaxCachedBytes = 256 * 1024 * 1024;  // all cached contents together

// Filled once by Load and then shared as const, so threads may read it without a lock, even after
// its cache entry is gone.
struct File {
  std::string content;
  std::string content_type;
  std::string last_modified;  // HTTP date text
  std::string etag;           // of the contents
  // Kept as a number beside its text form so that NotModified can compare dates without parsing.
  std::time_t mtime = 0;
};

struct Entry {
  std::shared_ptr<const File> file;  // null: nothing to serve at this path
  // Taken before the file is read, so the time spent reading counts towards the lifetime.
  std::chrono::steady_clock::time_point loaded;
};

// The file system path under the root for a request path, or nullopt when the path must not
// be looked up at all.
std::optional<std::string> SafeRelative(std::string_view raw_path) {
  // Decoding comes before splitting, so an encoded slash or dot counts like a plain one:
  // "/css%2f..%2fx" becomes "/css/../x" and is refused below.
  std::optional<std::string> decoded = detail::PercentDecode(raw_path, false);
  if (!decoded) return std::nullopt;
  std::string out;
  std::string_view rest = *decoded;
  // A NUL would end the path early in the C calls that receive it through c_str().
  if (rest.find('\0') != std::string_view::npos || rest.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  // Rebuilds the path from its segments, dropping empty and "." ones: "/css//./site.css/" gives
  // "/css/site.css". The result is empty (for "/") or starts with a slash and does not end with
  // one.
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") return std::nullopt;
    out += '/';
    out += seg;
  }
  return out;
}

// Absolute path with links resolved; nullopt also when the path does not exist.
std::optional<std::string> RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

// The character after the prefix must be a slash: with root "/srv/web", "/srv/webby/x" matches all
// 8 characters, but the next one is 'b', so it is outside. A root of "/" already ends in the
// slash. Both arguments must come from RealPath, which also keeps `root` non-empty for back().
bool Within(const std::string& real, const std::string& root) {
  return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                          (root.back() == '/' || real[root.size()] == '/'));
}

// The real path of the file to serve for `rel` (SafeRelative's) under `root`, with its
// status in `st`; nullopt when there is none to serve.
std::optional<std::string> Locate(const std::string& root_dir, const std::string& rel,
                                  struct stat& st) {
  // Resolved on each call, so Within compares two real paths even when the configured root is
  // relative or itself a link.
  std::optional<std::string> root = RealPath(root_dir);
  if (!root) return std::nullopt;
  std::string path = *root + rel;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) {
    path += "/index.html";
    // Overwrites the folder's status, so the caller gets the size and time of index.html.
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
  }
  // Folders, pipes and devices stop here, before Load would open them.
  if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxServedFile) {
    return std::nullopt;
  }
  // A symbolic link may point anywhere; only what really lies under the root is served.
  std::optional<std::string> real = RealPath(path);
  if (!real || !Within(*real, *root)) return std::nullopt;
  return real;
}

// One instance serves all threads. `config_` is only read after construction; `mu_` guards the map
// and the byte count.
class Files {
 public:
  explicit Files(StaticConfig config) : config_(std::move(config)) {}

  platform::error::Status Serve(Ctx& ctx) {
    if (ctx.Method() != "GET" && ctx.Method() != "HEAD") return ctx.Next();
    std::shared_ptr<const File> file;
    // A refused path leaves `file` null without reaching Find, so it takes up no cache entry.
    if (std::optional<std::string> rel = SafeRelative(ctx.Path())) file = Find(*rel);
    if (!file) {
      ctx.ResetResponse();
      return ctx.Next();
    }
    ctx.SetRouteLabel("static");
    // The validators and Cache-Control are set before the 304 check because a 304 carries them
    // too.
    ctx.SetHeader("Last-Modified", file->last_modified);
    ctx.SetHeader("ETag", file->etag);
    const std::string& cache_control = ctx.Query(config_.version_param).empty()
                                           ? config_.cache_control
                                           : config_.versioned_cache_control;
    if (!cache_control.empty()) ctx.SetHeader("Cache-Control", cache_control);
    if (NotModified(ctx, *file)) {
      ctx.SetStatus(304);
      return {};
    }
    // Sent from the cached contents, which the file shares with every connection sending it.
    return ctx.SendShared(std::shared_ptr<const std::string>(file, &file->content),
                          file->content_type);
  }

 private:
  // If-None-Match decides when it is sent; If-Modified-Since only without it.
  static bool NotModified(Ctx& ctx, const File& file) {
    const std::string_view none_match = ctx.Header("If-None-Match");
    if (!none_match.empty()) return NoneMatchNames(none_match, file.etag);
    std::optional<std::time_t> since = ParseHTTPDate(ctx.Header("If-Modified-Since"));
    // Equal times count as unchanged. A missing or unreadable date gives no value, and the file is
    // sent in full.
    return since && file.mtime <= *since;
  }

  std::chrono::steady_clock::time_point Now() const {
    return config_.now ? config_.now() : std::chrono::steady_clock::now();
  }

  std::shared_ptr<const File> Find(const std::string& rel) {
    const auto now = Now();
    {
      std::shared_lock lock(mu_);
      auto it = entries_.find(rel);
      // Strictly less: with a 10 s lifetime, an entry is used at 9 s and reloaded at 10 s. The
      // pointer returned may be null, a remembered miss.
      if (it != entries_.end() && now - it->second.loaded < config_.cache_lifetime) {
        return it->second.file;
      }
    }
    // Read outside the lock: a slow disk must not stall other threads' cache hits.
    std::shared_ptr<const File> file = Load(rel);
    // Threads that missed the same path together have each loaded it; they store in turn and the
    // last one stays.
    std::unique_lock lock(mu_);
    // Checked before inserting, so the map holds at most kMaxEntries, while the bytes may pass
    // their limit by one cached file until the next store.
    if (entries_.size() >= kMaxEntries || cached_bytes_ > kMaxCachedBytes) Evict(now);
    if (!file || file->content.size() <= kMaxCachedFile) {
      auto& entry = entries_[rel];
      // The old size must come off before the entry is overwritten: replacing 6 bytes with 9 takes
      // the total from 6 to 0 to 9. A new key starts with a null file and subtracts nothing.
      if (entry.file) cached_bytes_ -= entry.file->content.size();
      entry = Entry{file, now};
      if (file) cached_bytes_ += file->content.size();
    }
    return file;
  }

  // Drops expired entries; when that is not enough, everything.
  void Evict(std::chrono::steady_clock::time_point now) {
    // The caller must hold `mu_` exclusively, since entries are erased here.
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (now - it->second.loaded >= config_.cache_lifetime) {
        if (it->second.file) cached_bytes_ -= it->second.file->content.size();
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    if (entries_.size() >= kMaxEntries || cached_bytes_ > kMaxCachedBytes) {
      // Responses still being sent keep their contents through their own shared pointers.
      entries_.clear();
      cached_bytes_ = 0;
    }
  }

  std::shared_ptr<const File> Load(const std::string& rel) const {
    struct stat st {};
    std::optional<std::string> real = Locate(config_.root, rel, st);
    if (!real) return nullptr;
    std::ifstream in(*real, std::ios::binary);
    if (!in) return nullptr;
    auto file = std::make_shared<File>();
    std::ostringstream content;
    // For an empty file this sets the stream's fail bit, but the text is still the correct empty
    // string, so the stream is not checked.
    content << in.rdbuf();
    file->content = std::move(content).str();
    // Uses the resolved name, so "/docs" gets the type of its index.html and a link that of its
    // target.
    file->content_type = std::string(ContentTypeFor(*real));
    file->mtime = st.st_mtime;
    file->last_modified = FormatHTTPDate(st.st_mtime);
    file->etag = ETagOf(file->content);
    return file;
  }

  StaticConfig config_;
  std::shared_mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
  // Sum of the content sizes of the entries in the map; every insert, replacement and erase must
  // adjust it.
  std::size_t cached_bytes_ = 0;
};

}  // namespace

Handler Static(StaticConfig config) {
  // Files holds a mutex and cannot be copied; through the shared pointer, copies of the handler
  // use one cache.
  auto files = std::make_shared<Files>(std::move(config));
  return [files](Ctx& ctx) { return files->Serve(ctx); };
}

std::optional<std::uint64_t> StaticFileSize(const std::string& root, std::string_view path) {
  std::optional<std::string> rel = SafeRelative(path);
  if (!rel) return std::nullopt;
  struct stat st {};
  if (!Locate(root, *rel, st)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::string_view ContentTypeFor(std::string_view file_name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".xml", "application/xml"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".pdf", "application/pdf"},
      {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
      {".mp3", "audio/mpeg"},
  };
  const std::size_t slash = file_name.rfind('/');
  const std::size_t dot = file_name.rfind('.');
  // A dot before the last slash belongs to a folder: in "dir.d/file" the dot is at 3 and the slash
  // at 5, so there is no extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view ext = file_name.substr(dot);
    for (const auto& [known, type] : kTypes) {
      // The whole extension is compared, ignoring case, so ".woff2" does not match ".woff". The
      // result views a string literal and stays valid.
      if (detail::EqualFold(ext, known)) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace platform::http

/*
 * Runs imports, restores and exports as background jobs, one at a time, for callers that hold the
 * data in memory. Each public method copies its input into a closure and passes it to Run, which
 * hands it to a single worker and waits up to a deadline. WordPress and Markdown jobs first write
 * their input to a temporary folder, because those importers read from paths; archives are read
 * and written in memory. A caller may give up while its job is still running, so the job owns its
 * input, its result slot and a share of the busy flag.
 */
#include "internal/services/moving/service.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>

#include "internal/interfaces/outcomes.h"
#include "internal/services/moving/archive.h"
#include "internal/services/moving/markdown.h"
#include "internal/services/moving/wordpress.h"
#include "platform/async/pool.h"
#include "platform/async/yield.h"
#include "platform/tar/tar.h"

namespace blog::services::moving {

using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

namespace {

namespace fs = std::filesystem;

// A folder of the job's own under the system's temporary folder, removed with the object.
class TemporaryFolder {
 public:
  static Result<TemporaryFolder> Make() {
    // mkdtemp overwrites the X characters in place, so the pattern must be a writable string;
    // afterwards it holds the folder's real name.
    std::string pattern = (fs::temp_directory_path() / "quorvale-import-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      return Fail("moving: cannot make a temporary folder");
    }
    return TemporaryFolder(pattern);
  }
  // Empties the source's path, so that its destructor does not delete the folder the new object
  // now owns. Make depends on this when it moves the object into its Result.
  TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ~TemporaryFolder() {
    std::error_code ignored;
    // The overload with an error code is used so that a failed removal is not thrown out of a
    // destructor; the failure is dropped.
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  explicit TemporaryFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

Status WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, because buffered bytes may reach the disk only now and fail there.
  // The one check also covers a file that did not open, since the stream stays failed from then
  // on.
  out.close();
  if (!out) return Fail("moving: cannot write " + path.string());
  return {};
}

// The place of a sent file under the folder: its path without the chosen folder's own name
// (the browser's first part), every part a plain name. Nothing for one that would leave the
// folder or name nothing.
std::optional<fs::path> PlaceOf(std::string_view sent) {
  // "blog/posts/a.md" gives "posts/a.md". The first part is left out of the result but has to pass
  // the same checks as the others.
  fs::path place;
  bool first = true;
  std::size_t parts = 0;
  // The "<=" lets a trailing slash produce one last empty part, so "blog/" is refused; an empty
  // name is refused in the same way, as is one that begins with "/".
  for (std::size_t at = 0; at <= sent.size();) {
    const std::size_t end = std::min(sent.find('/', at), sent.size());
    const std::string_view part = sent.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string_view::npos ||
        part.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    ++parts;
    if (first) {
      first = false;
      continue;
    }
    place /= std::string(part);
  }
  // A single part is only the folder's own name, which would leave an empty place.
  if (parts < 2) return std::nullopt;
  return place;
}

// The methods are const and may be called from several threads at once: the state they change is
// the busy flag, which is atomic. Each passes a null progress callback, so a caller learns the
// outcome only from the returned Result.
class Service final : public interfaces::Moving {
 public:
  Service(const interfaces::ServiceProvider& provider, ServiceOptions options,
          std::unique_ptr<platform::async::WorkerPool> pool)
      : provider_(provider), options_(options), pool_(std::move(pool)) {}

  Result<Summary> ImportWordPress(const Context& ctx, std::string_view file,
                                  const ImportOptions& options) const override {
    // The view is copied into a string because the job can go on after this call has returned and
    // the caller's buffer is gone.
    return Run<Summary>(ctx, [this, file = std::string(file), options](const Context& job) {
      return WordPressFromBytes(job, file, options);
    });
  }

  Result<Summary> ImportMarkdown(const Context& ctx, const std::vector<interfaces::SentFile>& files,
                                 const ImportOptions& options) const override {
    // SentFile's bytes belong to the caller, so paths and contents are both copied before the job
    // is made, for the same reason.
    std::vector<std::pair<std::string, std::string>> copies;
    copies.reserve(files.size());
    for (const auto& f : files) copies.emplace_back(f.Path, std::string(f.Bytes));
    return Run<Summary>(ctx, [this, copies = std::move(copies), options](const Context& job) {
      return MarkdownFromFiles(job, copies, options);
    });
  }

  Result<Summary> RestoreArchive(const Context& ctx, std::string_view archive,
                                 const ImportOptions& options) const override {
    return Run<Summary>(ctx, [this, bytes = std::string(archive), options](const Context& job) {
      // The reader works on `bytes`, which the closure owns, so the data stays in place for as
      // long as the job runs.
      auto reader = platform::tar::Reader::FromMemory(bytes);
      // Qualified because inside the class the plain name would find this member instead of the
      // namespace's function; the other jobs do the same.
      return moving::RestoreArchive(provider_, job, *reader, options, nullptr);
    });
  }

  Result<std::string> Export(const Context& ctx, std::size_t limit) const override {
    return Run<std::string>(ctx, [this, limit](const Context& job) -> Result<std::string> {
      std::string bytes;
      // The limit is given to the writer, so it applies while the archive grows. When the export
      // fails, the part already written is discarded with `bytes`.
      auto writer = platform::tar::Writer::ToMemory(bytes, limit);
      auto done = moving::Export(provider_, job, *writer, nullptr);
      if (!done) return Fail(done.error());
      return bytes;
    });
  }

 private:
  // Runs `work` on the worker and waits for it; its result is kept by the job itself, which
  // may end after the caller stopped waiting. One job at a time: until it has ended (even
  // after its caller stopped waiting), another is refused at once.
  template <typename T, typename Work>
  Result<T> Run(const Context& ctx, Work work) const {
    // exchange sets the flag and reports its former value in one step, so of two calls arriving
    // together only one goes on.
    if (busy_->exchange(true)) {
      return Fail(platform::error::Wrap("another import or export is running: %w",
                                        interfaces::ErrUnavailable()));
    }
    // Shared with the job, which may fill it after this function has returned. The optional is
    // empty until the job has a result.
    auto result = std::make_shared<std::optional<Result<T>>>();
    auto job = [result, busy = busy_, work = std::move(work)](const Context& job) {
      *result = work(job);
      // Cleared last, once the result is stored, so the next job cannot be admitted while this one
      // is still working.
      busy->store(false);
    };
    // Taken before the job is handed over, so time spent waiting for the worker counts against the
    // limit as well.
    const auto deadline = platform::async::Latch::Clock::now() + options_.wait;
    if (auto st = pool_->Run(ctx, std::move(job), deadline); !st) {
      // Separates a caller that was cancelled from other failures, which are reported as no result
      // in time. Neither path reads the result, which the job may be writing at that moment.
      if (platform::async::Cancelled(ctx)) return Fail(interfaces::ErrCancelled());
      return Fail("moving: no result within " + std::to_string(options_.wait.count()) + " s");
    }
    // Reached only when the pool reports success, which is taken to mean that the job has ended
    // and filled the optional.
    return std::move(**result);
  }

  Result<Summary> WordPressFromBytes(const Context& job, const std::string& file,
                                     const ImportOptions& options) const {
    // Must live until the import returns, since the importer reads the file from it. Every way out
    // of the function, errors included, removes the folder with the object.
    auto folder = TemporaryFolder::Make();
    if (!folder) return Fail(folder.error());
    const fs::path path = folder->Path() / "export.xml";
    if (auto st = WriteFile(path, file); !st) return Fail(st.error());
    return moving::ImportWordPress(provider_, job, path.string(), {.media = {}, .import = options},
                                   nullptr);
  }

  Result<Summary> MarkdownFromFiles(const Context& job,
                                    const std::vector<std::pair<std::string, std::string>>& files,
                                    const ImportOptions& options) const {
    auto folder = TemporaryFolder::Make();
    if (!folder) return Fail(folder.error());
    // All files are written before the import starts, so one refused name or failed write ends the
    // job with no article imported.
    for (const auto& [sent, bytes] : files) {
      const auto place = PlaceOf(sent);
      if (!place)
        return Fail("a file name that leaves its folder: " + platform::error::Quote(sent));
      std::error_code ec;
      // An existing folder is no error here, so files that share a folder can come in any order.
      // For "blog/a.md" the parent is the temporary folder itself.
      fs::create_directories((folder->Path() / *place).parent_path(), ec);
      if (ec) return Fail("moving: " + ec.message());
      if (auto st = WriteFile(folder->Path() / *place, bytes); !st) return Fail(st.error());
    }
    return moving::ImportMarkdown(provider_, job, folder->Path().string(), options, nullptr);
  }

  // Held by reference, so the provider has to outlive the service and any job still running.
  const interfaces::ServiceProvider& provider_;
  const ServiceOptions options_;
  std::unique_ptr<platform::async::WorkerPool> pool_;
  // Shared with the running job and not a plain member: members are destroyed in reverse order, so
  // this one goes before pool_, and a job that finishes late still needs a flag to clear.
  std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

Result<std::shared_ptr<interfaces::Moving>> InitService(const interfaces::ServiceProvider& provider,
                                                        const ServiceOptions& options) {
  // One worker is enough, because the busy flag admits one job at a time. If the pool cannot
  // start, its error is returned and no service is made.
  auto pool = platform::async::WorkerPool::Start({.workers = 1, .queue = 1, .nice = 10});
  if (!pool) return Fail(pool.error());
  return std::shared_ptr<interfaces::Moving>(
      std::make_shared<Service>(provider, options, std::move(*pool)));
}

}  // namespace blog::services::moving

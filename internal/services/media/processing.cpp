/*
 * Runs picture work and file reads on a bounded worker pool and turns what goes wrong into errors
 * whose detail a caller can test for. Each const method of Processor packs its input into a
 * closure and hands it to OnPool, which fixes one deadline, runs the closure on the pool and reads
 * the result back. A failure of the pool itself goes through FromPool, a failure of the job
 * through FromPicture. File reads share that path, with errors that carry FileProblem in place of
 * a picture's refusal.
 */
#include "internal/services/media/processing.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "internal/interfaces/outcomes.h"

namespace blog::services::media {

using platform::async::Latch;
using platform::async::WorkerPool;
using platform::error::Error;
using platform::error::Fail;
using platform::error::Result;
using platform::picture::Refusal;

namespace {

// The prefixed text is built before `message` is moved into the detail. The detail keeps the bare
// sentence, without the prefix.
Error Refused(ProcessingRefusal::Kind kind, std::string message) {
  std::string text = "picture refused: " + message;
  return Error::WithDetail(std::move(text), ProcessingRefusal{kind, std::move(message)});
}

std::string Seconds(std::chrono::milliseconds timeout) {
  // Rounds up, so that a positive timeout never reads as 0: 30000 ms gives 30, 1500 ms gives 2.
  return std::to_string((timeout.count() + 999) / 1000);
}

// libvips's refusals, in the owner's words.
Error FromPicture(const Error& error, std::chrono::milliseconds timeout) {
  // An error without this detail passes through unchanged, which is how the FileProblem of a file
  // read survives OnPool.
  const Refusal* refusal = platform::error::DetailOf<Refusal>(error);
  if (refusal == nullptr) return error;
  switch (refusal->kind) {
    case Refusal::Kind::kUndecodable:
      return Refused(ProcessingRefusal::Kind::kNotAPicture,
                     "Файл не читается как картинка целиком: он обрезан или повреждён. "
                     "Сохраните его заново и загрузите ещё раз.");
    case Refusal::Kind::kTooManyPixels: {
      const auto megapixels =
          static_cast<long long>(std::llround(static_cast<double>(refusal->pixels) / 1e6));
      return Refused(ProcessingRefusal::Kind::kTooLarge,
                     "В картинке " + std::to_string(megapixels) +
                         " мегапикселей, а принимается не больше 40. Уменьшите её и "
                         "загрузите снова.");
    }
    case Refusal::Kind::kTimedOut:
      break;
  }
  return Refused(ProcessingRefusal::Kind::kTooSlow, "Картинку не удалось обработать за " +
                                                        Seconds(timeout) +
                                                        " с. Уменьшите её и загрузите снова.");
}

// The pool's refusals, in the owner's words.
Error FromPool(const Error& error, std::chrono::milliseconds timeout) {
  if (error == platform::async::ErrWorkersFull) {
    return Refused(ProcessingRefusal::Kind::kBusy,
                   "Сервер сейчас обрабатывает другие картинки. Попробуйте через несколько "
                   "секунд.");
  }
  // The same kind as a picture that ran out of time while being processed, but another message:
  // here the wait for a worker used the time up.
  if (error == platform::async::ErrWorkersLate) {
    return Refused(ProcessingRefusal::Kind::kTooSlow,
                   "Картинку не удалось обработать за " + Seconds(timeout) +
                       " с: сервер занят другими. Попробуйте позже.");
  }
  if (error == platform::async::ErrWorkersCancelled) return interfaces::ErrCancelled();
  return error;
}

// Runs `make` on the pool and hands back its result.
template <typename T, typename Make>
Result<T> OnPool(const WorkerPool& pool, const platform::async::Context& ctx,
                 std::chrono::milliseconds timeout, const Make& make) {
  // Fixed before the job is queued, so waiting counts: with a timeout of 30 s and 12 s in the
  // queue, the job has 18 s left.
  const auto deadline = Latch::Clock::now() + timeout;
  // The job holds its own reference to this slot and its own copy of `make`, so it never writes
  // into a caller's frame that is gone. Until the job writes, the slot holds an error, not an
  // empty success.
  auto made = std::make_shared<Result<T>>(Fail("picture: not processed"));
  auto ran = pool.Run(
      ctx, [made, make, deadline](const platform::async::Context&) { *made = make(deadline); },
      deadline);
  if (!ran) return Fail(FromPool(ran.error(), timeout));
  if (!*made) return Fail(FromPicture(made->error(), timeout));
  return std::move(*made);
}

Error FileFailure(std::string text) {
  return Error::WithDetail(std::move(text), FileProblem{});
}

Result<std::string> ReadFileWithin(const std::string& root, const std::string& relative,
                                   std::size_t most) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Both paths are resolved with their links before they are compared. If the root does not
  // resolve, the second call is skipped, so its outcome cannot overwrite `ec`.
  const fs::path base = fs::canonical(root, ec);
  const fs::path file = ec ? fs::path() : fs::canonical(base / relative, ec);
  const auto [inside, rest] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  // The comparison goes by path components: under /srv/site, /srv/site/a.txt passes and
  // /srv/site2/a.txt does not, though the strings share a prefix. `rest` at the end means the path
  // is the root itself.
  if (ec || inside != base.end() || rest == file.end() || !fs::is_regular_file(file, ec)) {
    return Fail(FileFailure(relative + ": no such file in the site's files"));
  }
  std::ifstream in(file, std::ios::binary);
  // One byte more than allowed is asked for, so an oversized file shows without asking for its
  // size: with `most` 10, a file of 10 bytes yields 10 and a longer one 11.
  std::string bytes(most + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets both eof and fail, which is the normal ending. Only a
  // failure without eof, such as a file that did not open, is an error.
  if (in.bad() || (!in && !in.eof())) {
    return Fail(FileFailure(relative + " cannot be read: " + std::strerror(errno)));
  }
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > most) {
    return Fail(FileFailure(relative + " is larger than " + std::to_string(most) + " bytes"));
  }
  return bytes;
}

}  // namespace

const platform::picture::Plan& BlogPlan() {
  // The site's background (web/css/style.css, --bg) under transparent parts of share images.
  static const platform::picture::Plan plan{.background = 0xf7f6f3};
  return plan;
}

Result<std::shared_ptr<Processor>> Processor::Start(Options options) {
  // Behind the I/O threads: a picture may take seconds of a core.
  // MEDIA_QUEUE counts the uploads waiting in all; the pool's queues are per worker.
  const std::size_t workers = std::max<std::size_t>(options.workers, 1);
  auto pool = WorkerPool::Start(
      {.workers = workers, .queue = std::max<std::size_t>(options.queue / workers, 1), .nice = 10});
  if (!pool) return Fail(pool.error());
  // The constructor is private, so std::make_shared cannot call it.
  return std::shared_ptr<Processor>(new Processor(std::move(*pool), options));
}

Processor::Processor(std::unique_ptr<WorkerPool> pool, Options options)
    : pool_(std::move(pool)), options_(options) {}

Result<platform::picture::Prepared> Processor::Prepare(const platform::async::Context& ctx,
                                                       std::shared_ptr<const std::string> bytes,
                                                       platform::picture::Format format) const {
  // The closure shares ownership of `bytes`, so the upload outlives a caller that stops waiting.
  return OnPool<platform::picture::Prepared>(
      *pool_, ctx, options_.timeout, [bytes, format](Latch::Clock::time_point deadline) {
        return platform::picture::Prepare(*bytes, format, BlogPlan(), {.deadline = deadline});
      });
}

Result<platform::picture::Encoded> Processor::Share(const platform::async::Context& ctx,
                                                    std::shared_ptr<const std::string> bytes,
                                                    platform::picture::Format format) const {
  return OnPool<platform::picture::Encoded>(
      *pool_, ctx, options_.timeout, [bytes, format](Latch::Clock::time_point deadline) {
        return platform::picture::Share(*bytes, format, BlogPlan(), {.deadline = deadline});
      });
}

Result<std::string> Processor::ReadWithin(const platform::async::Context& ctx, std::string root,
                                          std::string relative, std::size_t most) const {
  // The job leaves its time point unnamed: the deadline is the pool's to apply, and the read does
  // not look at it.
  return OnPool<std::string>(
      *pool_, ctx, options_.timeout,
      [root = std::move(root), relative = std::move(relative), most](Latch::Clock::time_point) {
        return ReadFileWithin(root, relative, most);
      });
}

}  // namespace blog::services::media

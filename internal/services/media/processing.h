#pragma once
// The blog's picture processing: what an upload becomes (platform/picture with the blog's
// widths, 480, 960 and 1600, in the picture's own format and WebP, and a 1200×630 share image
// on the site's background), done by MEDIA_WORKERS workers of their own (platform/async/pool.h,
// behind the I/O threads) with MEDIA_QUEUE places each, each picture within MEDIA_TIMEOUT of
// being handed over (waiting and processing together), never on a thread that serves requests.
//
// Threads: any; a coroutine caller suspends while its picture is processed. Destroying the
// processor drops the pictures waiting and waits for the one being processed.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/async/context.h"
#include "platform/async/pool.h"
#include "platform/error/error.h"
#include "platform/picture/picture.h"

namespace blog::services::media {

// Why processing did not give a picture, when that is the picture's fault or the server's
// load (an error carries it as its detail), with the Russian message the owner sees.
struct ProcessingRefusal {
  enum class Kind {
    kNotAPicture,  // it does not decode in full
    kTooLarge,     // too many pixels
    kTooSlow,      // its time ran out
    kBusy,         // too many pictures wait already (try again later)
  };
  Kind kind = Kind::kNotAPicture;
  std::string message;
};

// A file that ReadWithin could not give: missing, not a regular file, too large (the error's
// detail; other failures, such as the pool's, carry none).
struct FileProblem {};

class Processor {
 public:
  struct Options {
    std::size_t workers = 1;
    std::size_t queue = 8;
    std::chrono::milliseconds timeout{30'000};
  };

  // Starts the workers. Error: the pool's, when no thread can be started.
  static platform::error::Result<std::shared_ptr<Processor>> Start(Options options);

  // What an upload of `format` becomes. Errors: ProcessingRefusal (DetailOf), the caller going
  // away (interfaces::ErrCancelled), and any other failure of libvips unchanged.
  platform::error::Result<platform::picture::Prepared> Prepare(
      const platform::async::Context& ctx, std::shared_ptr<const std::string> bytes,
      platform::picture::Format format) const;

  // The share image of a picture of any format, SVG included; errors as Prepare's.
  platform::error::Result<platform::picture::Encoded> Share(
      const platform::async::Context& ctx, std::shared_ptr<const std::string> bytes,
      platform::picture::Format format) const;

  // The bytes of the regular file `relative` (a path with no ".." in it) under the directory
  // `root`, links followed but never out of `root`, at most `most` of them; read on the pool:
  // a disk may be slow, and no request thread waits on one. Errors, with FileProblem as their
  // detail: "<path>: no such file in the site's files", the system's reason, "<path> is
  // larger than N bytes"; and those of Prepare that are not the picture's.
  platform::error::Result<std::string> ReadWithin(const platform::async::Context& ctx,
                                                  std::string root, std::string relative,
                                                  std::size_t most) const;

 private:
  Processor(std::unique_ptr<platform::async::WorkerPool> pool, Options options);

  std::unique_ptr<platform::async::WorkerPool> pool_;
  Options options_;
};

// The plan of what an upload becomes.
const platform::picture::Plan& BlogPlan();

}  // namespace blog::services::media

#pragma once
// What the module's files share about libvips: images owned by RAII, libvips's error text
// turned into an Error, and the deadline of one call, watched while libvips computes.
// Private to platform/picture.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include <vips/vips.h>

#include "platform/error/error.h"
#include "platform/picture/picture.h"

namespace platform::picture::detail {

struct ImageUnref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
// One reference to an image, dropped with the pointer.
using Image = std::unique_ptr<VipsImage, ImageUnref>;

// Configure with the default settings, unless it ran already.
void EnsureConfigured();

// The error of a failed libvips call: `what` and the message libvips left for this failure
// (which it then forgets).
error::Error VipsFailure(std::string_view what);

// A refusal of the picture (picture.h), with a text for the log.
error::Error Refused(Refusal refusal, std::string_view text);

// The deadline of one call. Watch(image) makes libvips check it while it computes `image` and
// every image made from it, and stop the work once it has passed; the failed call is then told
// from other failures by Expired. The budget must outlive every image it watches.
class Budget {
 public:
  explicit Budget(std::chrono::steady_clock::time_point deadline);
  ~Budget();
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

  void Watch(VipsImage* image) const;
  // The deadline has passed (checked now, and noted by the work that it stopped).
  bool Expired() const;
  // The failure of a libvips call made under this budget: the time-out refusal when the
  // deadline stopped it, else VipsFailure(what) (wrapped in `refusal` when given).
  error::Error Failure(std::string_view what, std::optional<Refusal::Kind> refusal = {}) const;

 private:
  static void OnEval(VipsImage* image, VipsProgress* progress, void* budget);
  bool Passed() const;

  // OnEval runs on libvips's own threads, which are handed this budget, and hand back their
  // work, under glib's locks; those build on futexes, which ThreadSanitizer does not see. So
  // the deadline goes to them as an atomic stored with release, and each call ends with a
  // release on evals_ that the destructor acquires: the calls' reads come before the memory
  // is reused, in a way any checker sees.
  std::atomic<std::chrono::steady_clock::rep> deadline_;
  mutable std::atomic<bool> expired_{false};
  std::atomic<std::uint64_t> evals_{0};
};

}  // namespace platform::picture::detail

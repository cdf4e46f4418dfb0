#include "platform/picture/vips_support.h"

#include <mutex>
#include <string>

namespace platform::picture {

namespace {

// libvips reports what it copes with (an ignored colour profile, a tile it could not read)
// as GLib warnings on standard error. What matters reaches the caller as an error instead.
void DropMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

void Configure(const Settings& settings) {
  static std::once_flag once;
  std::call_once(once, [&] {
    if (VIPS_INIT("quorvale") != 0) return;  // every call then fails with libvips's message
    g_log_set_handler("VIPS",
                      static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                  G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                      DropMessage, nullptr);
    vips_concurrency_set(settings.threads_per_operation < 1 ? 1 : settings.threads_per_operation);
    // Nothing here is ever computed twice: the operation cache would only hold memory and
    // open files.
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    vips_cache_set_max_files(0);
    // Loaders that parse through large outside libraries (ImageMagick, PDF, ...) are never
    // reached: every load here names its format's own loader, and these stay shut besides.
    vips_block_untrusted_set(TRUE);
    // librsvg counts among them, but only the site's own SVG files are ever drawn (for share
    // images), never an upload.
    vips_operation_block_set("VipsForeignLoadSvg", FALSE);
  });
}

std::size_t PeakPixelMemory() {
  return vips_tracked_get_mem_highwater();
}

namespace detail {

void EnsureConfigured() {
  Configure(Settings{});
}

error::Error VipsFailure(std::string_view what) {
  char* message = vips_error_buffer_copy();
  std::string text(message != nullptr ? message : "");
  g_free(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return error::Error(std::string(what) + (text.empty() ? "" : ": " + text));
}

error::Error Refused(Refusal refusal, std::string_view text) {
  return error::Error::WithDetail(std::string(text), refusal);
}

Budget::Budget(std::chrono::steady_clock::time_point deadline) {
  deadline_.store(deadline.time_since_epoch().count(), std::memory_order_release);
}

Budget::~Budget() {
  static_cast<void>(evals_.load(std::memory_order_acquire));
}

bool Budget::Passed() const {
  const std::chrono::steady_clock::duration deadline(deadline_.load(std::memory_order_acquire));
  return std::chrono::steady_clock::now().time_since_epoch() >= deadline;
}

void Budget::Watch(VipsImage* image) const {
  vips_image_set_progress(image, TRUE);
  g_signal_connect(image, "eval", G_CALLBACK(&Budget::OnEval), const_cast<Budget*>(this));
}

void Budget::OnEval(VipsImage* image, VipsProgress*, void* data) {
  auto* budget = static_cast<Budget*>(data);
  if (budget->Passed()) {
    budget->expired_.store(true, std::memory_order_relaxed);
    vips_image_set_kill(image, TRUE);
  }
  budget->evals_.fetch_add(1, std::memory_order_release);
}

bool Budget::Expired() const {
  return expired_.load(std::memory_order_relaxed) || Passed();
}

error::Error Budget::Failure(std::string_view what, std::optional<Refusal::Kind> refusal) const {
  if (Expired()) {
    vips_error_clear();
    return Refused({.kind = Refusal::Kind::kTimedOut}, "picture: time limit reached");
  }
  error::Error failure = VipsFailure(what);
  if (!refusal) return failure;
  return Refused({.kind = *refusal}, failure.Text());
}

}  // namespace detail
}  // namespace platform::picture

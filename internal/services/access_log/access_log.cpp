/*
 * Puts the platform's access log behind the interface the rest of the process uses: Init opens it
 * from the setting, and a thin adapter forwards each call to it.
 */
#include "internal/services/access_log/access_log.h"

#include "platform/accesslog/access_log.h"

namespace blog::services::access_log {

namespace {

class accessLog final : public interfaces::AccessLog {
 public:
  explicit accessLog(std::unique_ptr<platform::accesslog::AccessLog> log) : log_(std::move(log)) {}
  void Record(const platform::http::Served& served) override { log_->Record(served); }
  std::uint64_t Dropped() const override { return log_->Dropped(); }
  void Stop() override { log_->Stop(); }

 private:
  const std::unique_ptr<platform::accesslog::AccessLog> log_;
};

}  // namespace

platform::error::Result<std::shared_ptr<interfaces::AccessLog>> Init(const interfaces::Env& env) {
  // An empty setting is a success that carries a null pointer, so a caller must test the pointer
  // as well as the result.
  if (env.GetAccessLog().empty()) return std::shared_ptr<interfaces::AccessLog>();
  auto log = platform::accesslog::AccessLog::Open(env.GetAccessLog());
  if (!log) return platform::error::Fail(log.error());
  return std::shared_ptr<interfaces::AccessLog>(std::make_shared<accessLog>(std::move(*log)));
}

}  // namespace blog::services::access_log

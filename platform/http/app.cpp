// App: registration of layers, and the server's start and stop.
#include "platform/http/app.h"

#include <mutex>

#include "platform/http/exchange.h"
#include "platform/http/server.h"

namespace platform::http {

using platform::error::Status;

namespace {

// A Get route also carries the HEAD bit, so a HEAD request finds it without a registration of its
// own. The switch names all three enumerators; the 0 after it is left for a value outside them.
std::uint16_t MaskOf(Group::Methods methods) {
  switch (methods) {
    case Group::kGet:
      return detail::kMethodGet | detail::kMethodHead;
    case Group::kPost:
      return detail::kMethodPost;
    case Group::kAll:
      return detail::kAllMethods;
  }
  return 0;
}

}  // namespace

// Without handlers no layer is added, so a group made with a prefix alone leaves the table
// unchanged.
Group& Group::AddUse(std::vector<Handler> handlers) {
  if (!handlers.empty()) app_->AddLayer(true, 0, prefix_, std::move(handlers));
  return *this;
}

// The path is appended to the prefix as plain text: "/admin" and "/tag" give "/admin/tag", while
// "/api/" and "/thing" give "/api//thing".
Group& Group::AddRoute(Methods methods, std::string_view path, std::vector<Handler> handlers) {
  app_->AddLayer(false, MaskOf(methods), prefix_ + std::string(path), std::move(handlers));
  return *this;
}

App::App(Config config) : state_(std::make_shared<State>()), root_(*this, "") {
  state_->config = std::move(config);
}

App::~App() {
  Stop();
}

// Middleware and routes share one vector, and its order is the order of registration. A layer gets
// either a prefix or a pattern, as is_use says.
void App::AddLayer(bool is_use, int methods, const std::string& pattern,
                   std::vector<Handler> handlers) {
  detail::Layer layer;
  layer.is_use = is_use;
  layer.methods = static_cast<std::uint16_t>(methods);
  layer.handlers = std::move(handlers);
  layer.label = is_use ? pattern + "*" : pattern;
  if (is_use) {
    layer.prefix.emplace(pattern);
  } else {
    layer.pattern.emplace(pattern);
  }
  state_->layers.push_back(std::move(layer));
}

void App::Every(std::chrono::milliseconds interval, std::function<void()> task) {
  state_->tasks.emplace_back(interval, std::move(task));
}

// run_mu is held from the check to the start, so two concurrent calls cannot both bind. A failed
// bind leaves the server pointer null, and a later call may try another address.
Status App::Start(std::string_view address) {
  State& running = *state_;
  std::lock_guard lock(running.run_mu);
  if (running.server) return platform::error::Fail("failed to listen: already listening");
  auto server = detail::Server::Bind(state_, address);
  if (!server) return platform::error::Fail(server.error());
  running.server = std::move(*server);
  running.server->StartBackground();
  return {};
}

Status App::Listen(std::string_view address) {
  State& running = *state_;
  std::shared_ptr<detail::Server> server;
  {
    std::lock_guard lock(running.run_mu);
    if (running.server) return platform::error::Fail("failed to listen: already listening");
    auto bound = detail::Server::Bind(state_, address);
    if (!bound) return platform::error::Fail(bound.error());
    server = running.server = std::move(*bound);
  }
  // Run blocks, so the lock is released first; otherwise Stop, Shutdown and Port would wait for
  // it. The local pointer keeps the server alive after Stop has moved the shared one out.
  server->Run();
  std::lock_guard lock(running.run_mu);
  // Stop may have emptied the pointer and another Start filled it again, so only this call's own
  // server is cleared.
  if (running.server == server) running.server.reset();
  return {};
}

bool App::Stopping() const {
  return state_->stopping.load(std::memory_order_acquire);
}

int App::Port() const {
  State& running = *state_;
  std::lock_guard lock(running.run_mu);
  return running.server ? running.server->Port() : 0;
}

std::size_t App::BytesWaitingToBeSent() const {
  State& running = *state_;
  std::lock_guard lock(running.run_mu);
  return running.server ? running.server->BytesWaitingToBeSent() : 0;
}

void App::Stop() {
  State& running = *state_;
  // The flag is raised before the lock is taken, so Stopping answers true even while this call
  // waits for run_mu.
  running.stopping.store(true, std::memory_order_release);
  std::shared_ptr<detail::Server> server;
  {
    std::lock_guard lock(running.run_mu);
    // Moving the pointer out leaves null behind, so of several Stop and Shutdown calls one gets
    // the server and the others find nothing to stop.
    server = std::move(running.server);
  }
  if (server) server->Stop();
}

}  // namespace platform::http

namespace platform::http {

App::ShutdownReport App::Shutdown(std::chrono::milliseconds drain) {
  State& running = *state_;
  running.stopping.store(true, std::memory_order_release);
  std::shared_ptr<detail::Server> server;
  {
    std::lock_guard lock(running.run_mu);
    server = std::move(running.server);
  }
  return server ? server->Shutdown(drain) : ShutdownReport{};
}

}  // namespace platform::http

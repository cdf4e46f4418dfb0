#include "platform/tmpl/engine.h"

namespace platform::tmpl {

struct Engine::Impl {
  std::string directory, extension;
};

Engine::Engine(std::string directory, std::string extension)
    : impl_(std::make_unique<Impl>(Impl{std::move(directory), std::move(extension)})) {}
Engine::~Engine() = default;
void Engine::AddFunc(std::string, Function) {}
platform::error::Status Engine::Load() {
  return {};
}
platform::error::Status Engine::LoadTexts(const std::map<std::string, std::string>&) {
  return {};
}
bool Engine::Has(std::string_view) const {
  return false;
}
platform::error::Status Engine::Render(std::string&, std::string_view name, const Value&,
                                       std::string_view) const {
  return platform::error::Fail("render: template " + std::string(name) + " does not exist");
}

}  // namespace platform::tmpl

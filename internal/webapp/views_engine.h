#pragma once
// The template engine of the blog: the templates under "./../../internal/templates" (".html")
// with the functions the templates call (now, noescape, gridsep, version, ga, trimPrefix).

#include <memory>

#include "internal/interfaces/env.h"
#include "platform/http/views.h"
#include "platform/tmpl/engine.h"

namespace blog::webapp {

inline constexpr std::string_view kTemplatesDir = "./../../internal/templates";
inline constexpr std::string_view kTemplatesExtension = ".html";

// Adds the functions to `engine`, in the order now, noescape, gridsep, version, ga, then
// trimPrefix (`trimPrefix P T`: the text T without the prefix P when it starts with it, else T;
// always a plain text, so it is escaped when written). `version` and `ga` read the
// configuration at each call. `env` must outlive the engine.
void AddTemplateFunctions(platform::tmpl::Engine& engine,
                          std::shared_ptr<const interfaces::Env> env);

// The engine over `directory` with the functions, loaded (a failed load is logged as a
// warning by the engine), behind the interface the HTTP layer renders through.
std::shared_ptr<const platform::http::Views> getViewsEngine(
    std::shared_ptr<const interfaces::Env> env, std::string directory = std::string(kTemplatesDir));

}  // namespace blog::webapp

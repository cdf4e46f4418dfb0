#pragma once
// The template engine of the blog: the templates under "./../../internal/templates" (".html")
// with the functions the templates call (now, noescape, gridsep, version, ga, trimPrefix,
// cover).

#include <memory>

#include "internal/interfaces/covers.h"
#include "internal/interfaces/env.h"
#include "platform/http/views.h"
#include "platform/tmpl/engine.h"

namespace blog::webapp {

inline constexpr std::string_view kTemplatesDir = "./../../internal/templates";
inline constexpr std::string_view kTemplatesExtension = ".html";

// Adds the functions to `engine`, in the order now, noescape, gridsep, version, ga,
// trimPrefix (`trimPrefix P T`: the text T without the prefix P when it starts with it, else T;
// always a plain text, so it is escaped when written), then cover (`cover ADDRESS PLACE I`:
// the trusted markup of the uploaded picture at ADDRESS for PLACE, "card" (the I-th of a list:
// the first three load at once), "post" (an article's cover, with the picture's text) or
// "mini" (the sidebar's), as `covers` found it when the page was built (media/markup.h); null
// when they know no processed picture there, or `covers` is null). `version` and `ga` read the
// configuration at each call. `env` and `covers` must outlive the engine.
void AddTemplateFunctions(platform::tmpl::Engine& engine,
                          std::shared_ptr<const interfaces::Env> env,
                          std::shared_ptr<const interfaces::Covers> covers);

// The engine over `directory` with the functions, loaded (a failed load is logged as a
// warning by the engine), behind the interface the HTTP layer renders through.
std::shared_ptr<const platform::http::Views> getViewsEngine(
    std::shared_ptr<const interfaces::Env> env, std::shared_ptr<const interfaces::Covers> covers,
    std::string directory = std::string(kTemplatesDir));

}  // namespace blog::webapp

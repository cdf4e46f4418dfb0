#include "internal/webapp/views_engine.h"

#include <string>

#include "internal/services/media/markup.h"

namespace blog::webapp {

using platform::error::Fail;
using platform::error::Result;
using platform::tmpl::Value;

namespace {

// The HTTP layer's view of the engine; renders run concurrently without a lock.
class EngineViews final : public platform::http::Views {
 public:
  explicit EngineViews(std::string directory)
      : engine_(std::move(directory), std::string(kTemplatesExtension)) {}

  platform::tmpl::Engine& engine() { return engine_; }

  platform::error::Status Render(std::string& out, std::string_view name, const Value& data,
                                 std::string_view layout) const override {
    return engine_.Render(out, name, data, layout);
  }

 private:
  platform::tmpl::Engine engine_;
};

Result<std::int64_t> IntArg(std::span<const Value> args, std::size_t i, std::string_view func) {
  if (args[i].kind() != Value::Kind::kInt) {
    return Fail(std::string(func) + ": argument " + std::to_string(i + 1) +
                " is not an integer but " + std::string(Value::KindName(args[i].kind())));
  }
  return args[i].Int();
}

Result<Value> Arity(std::span<const Value> args, std::size_t want, std::string_view func) {
  if (args.size() != want) {
    return Fail(std::string(func) + ": wants " + std::to_string(want) + " arguments, got " +
                std::to_string(args.size()));
  }
  return Value();
}

bool IsText(const Value& v) {
  return v.kind() == Value::Kind::kString || v.kind() == Value::Kind::kHTML || v.IsNull();
}

// A plain text (escaped when written), even when `text` was trusted HTML: what is left after
// a prefix is no longer known to be whole markup. Null reads as the empty text.
Result<Value> TrimPrefix(const Value& prefix, const Value& text) {
  if (!IsText(prefix) || !IsText(text)) {
    return Fail(std::string("trimPrefix: wants two texts, got ") +
                std::string(Value::KindName(prefix.kind())) + " and " +
                std::string(Value::KindName(text.kind())));
  }
  const std::string_view p = prefix.Text(), t = text.Text();
  return Value(t.starts_with(p) ? t.substr(p.size()) : t);
}

// The markup of the uploaded picture `address` for its place in the theme, or null when the
// covers know no processed picture there (the template then writes a plain <img>).
Result<Value> Cover(const interfaces::Covers* covers, std::span<const Value> args) {
  if (auto ok = Arity(args, 3, "cover"); !ok) return ok;
  if (!IsText(args[0]) || !IsText(args[1])) return Fail("cover: wants an address and a place");
  auto index = IntArg(args, 2, "cover");
  if (!index) return Fail(index.error());
  const std::string_view place = args[1].Text();
  if (place != "card" && place != "post" && place != "mini") {
    return Fail("cover: the place is card, post or mini, not " + std::string(place));
  }
  if (covers == nullptr) return Value();
  const auto facts = covers->Find(args[0].Text());
  if (!facts || !facts->Picture || facts->Picture->Width <= 0) return Value();
  namespace media = services::media;
  media::Showing showing{.sizes = media::kMiniSizes, .alt = ""};
  if (place == "card") {
    // The first row of cards is on the first screen.
    showing = {.sizes = media::kCardSizes, .alt = "", .eager = *index < 3};
  } else if (place == "post") {
    showing = {
        .sizes = media::kCoverSizes, .alt = facts->Picture->Alt, .eager = true, .first = true};
  }
  return Value::HTML(media::PictureHTML(*facts->Picture, showing));
}

}  // namespace

void AddTemplateFunctions(platform::tmpl::Engine& engine,
                          std::shared_ptr<const interfaces::Env> env,
                          std::shared_ptr<const interfaces::Covers> covers) {
  engine.AddFunc("now", [](std::span<const Value> args) -> Result<Value> {
    if (auto ok = Arity(args, 0, "now"); !ok) return ok;
    return Value(platform::time::Now());
  });
  engine.AddFunc("noescape", [](std::span<const Value> args) -> Result<Value> {
    if (auto ok = Arity(args, 1, "noescape"); !ok) return ok;
    return args[0].AsHTML();
  });
  // True after every third item of a list of l items except after the last one.
  engine.AddFunc("gridsep", [](std::span<const Value> args) -> Result<Value> {
    if (auto ok = Arity(args, 2, "gridsep"); !ok) return ok;
    auto i = IntArg(args, 0, "gridsep");
    if (!i) return Fail(i.error());
    auto l = IntArg(args, 1, "gridsep");
    if (!l) return Fail(l.error());
    return Value((*i + 1) % 3 == 0 && *l != *i + 1);
  });
  engine.AddFunc("version", [env](std::span<const Value> args) -> Result<Value> {
    if (auto ok = Arity(args, 0, "version"); !ok) return ok;
    return Value(std::to_string(env->GetStaticVersion()));
  });
  engine.AddFunc("ga", [env](std::span<const Value> args) -> Result<Value> {
    if (auto ok = Arity(args, 0, "ga"); !ok) return ok;
    return Value(env->GetGAKey());
  });
  // The site's description (SITE_DESCRIPTION), for the frame every page shares.
  engine.AddFunc("siteDescription", [env](std::span<const Value> args) -> Result<Value> {
    if (auto ok = Arity(args, 0, "siteDescription"); !ok) return ok;
    return Value(env->GetSiteDescription());
  });
  // Whether readers may subscribe (NEWSLETTER=on): the sign-up form of every page's foot.
  engine.AddFunc("newsletter", [env](std::span<const Value> args) -> Result<Value> {
    if (auto ok = Arity(args, 0, "newsletter"); !ok) return ok;
    return Value(env->GetNewsletter() == "on");
  });
  // The text without the prefix when it starts with it, else the text unchanged; the page
  // headings print the name that follows their fixed "Word<br>" as text with it.
  engine.AddFunc("trimPrefix", [](std::span<const Value> args) -> Result<Value> {
    if (auto ok = Arity(args, 2, "trimPrefix"); !ok) return ok;
    return TrimPrefix(args[0], args[1]);
  });
  engine.AddFunc("cover", [covers](std::span<const Value> args) -> Result<Value> {
    return Cover(covers.get(), args);
  });
}

std::shared_ptr<const platform::http::Views> getViewsEngine(
    std::shared_ptr<const interfaces::Env> env, std::shared_ptr<const interfaces::Covers> covers,
    std::string directory) {
  auto views = std::make_shared<EngineViews>(std::move(directory));
  AddTemplateFunctions(views->engine(), std::move(env), std::move(covers));
  // A failed load is logged by the engine; the templates read before it stay usable.
  (void)views->engine().Load();
  return views;
}

}  // namespace blog::webapp

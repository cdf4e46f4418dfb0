#pragma once
// Evaluation helpers shared by the runner: value references, truth, field access and the
// built-in functions. Internal to platform/tmpl.

#include <span>
#include <string>

#include "platform/error/error.h"
#include "platform/tmpl/parse.h"
#include "platform/tmpl/value.h"

namespace platform::tmpl::detail {

// A value met during a render: either a pointer into data that outlives the render step (the
// render map, a template literal) or a value of its own (a function's result). Pointing
// instead of copying keeps renders of one shared map from touching its reference counts.
struct Ref {
  const Value* ptr = nullptr;
  Value own;

  static Ref Of(const Value& v) { return Ref{&v, {}}; }
  static Ref Own(Value v) { return Ref{nullptr, std::move(v)}; }
  const Value& get() const { return ptr ? *ptr : own; }
};

// Truth: null, false, 0, "" and empty lists and maps are false, so is the zero time; records
// and everything else are true.
bool Truth(const Value& v);

// `.name` of a value: a map's key (null when missing), a record's field (an error when
// missing), a time's Year/Month/Day/Hour/Minute/Second; null stays null.
platform::error::Result<Ref> Field(const Ref& base, std::string_view name);

// Runs a built-in other than and/or/embed.
platform::error::Result<Ref> CallBuiltin(Builtin builtin, std::span<const Ref> args);

// printf's formatting, exposed for tests.
std::string Sprintf(std::string_view format, std::span<const Ref> args);

}  // namespace platform::tmpl::detail

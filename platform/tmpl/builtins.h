#pragma once
// Evaluation helpers shared by the runner: the per-render arena, truth, field access and the
// built-in functions. Internal to platform/tmpl.

#include <array>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "platform/tmpl/parse.h"
#include "platform/tmpl/value.h"

namespace platform::tmpl::detail {

// Values made during one render (function results, assigned variables). Their addresses stay
// valid until the render ends, so evaluation passes plain pointers around: into the render
// map, into template literals, or into the arena. Pointing instead of copying keeps renders of
// one shared map from touching its reference counts.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (std::size_t i = 0; i < used_; ++i) At(i)->~Value();
  }

  // The first values go into room inside the arena: a render that keeps a few allocates
  // nothing for them, and only the values kept are ever constructed and destroyed.
  const Value* Keep(Value v) {
    if (used_ >= kInline && (used_ - kInline) % kChunk == 0) {
      chunks_.push_back(std::make_unique<Room[]>(kChunk));
    }
    Value* slot = new (Place(used_)) Value(std::move(v));
    ++used_;
    return slot;
  }

 private:
  struct Room {
    alignas(Value) unsigned char bytes[sizeof(Value)];
  };
  static constexpr std::size_t kInline = 64, kChunk = 64;

  void* Place(std::size_t i) {
    if (i < kInline) return inline_[i].bytes;
    i -= kInline;
    return chunks_[i / kChunk][i % kChunk].bytes;
  }
  Value* At(std::size_t i) { return std::launder(static_cast<Value*>(Place(i))); }

  Room inline_[kInline];
  std::vector<std::unique_ptr<Room[]>> chunks_;
  std::size_t used_ = 0;
};

// The shared null value.
const Value* Null();

// Truth: null, false, 0, "" and empty lists and maps are false, so is the zero time; records
// and everything else are true.
bool Truth(const Value& v);

// `.name` of a value: a map's key (null when missing), a record's field (an error when
// missing), a time's Year/Month/Day/Hour/Minute/Second; null stays null.
platform::error::Result<const Value*> Field(const Value& base, std::string_view name, Arena& arena);

// Runs a built-in other than and/or/embed.
platform::error::Result<const Value*> CallBuiltin(Builtin builtin,
                                                  std::span<const Value* const> args, Arena& arena);

// printf's formatting.
std::string Sprintf(std::string_view format, std::span<const Value* const> args);

}  // namespace platform::tmpl::detail

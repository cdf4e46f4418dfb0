#include "platform/tmpl/exec.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <span>
#include <vector>

#include "platform/tmpl/builtins.h"

namespace platform::tmpl::detail {

namespace {

using platform::error::Error;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

constexpr int kMaxDepth = 100;

class Runner {
 public:
  Runner(std::string& out, const Compiled* page) : out_(out), page_(page) {}

  Status Run(const Compiled& program, const Value& dot, int depth) {
    if (depth > kMaxDepth) {
      return Fail("template: " + program.tree->name + ": exceeded maximum template depth (" +
                  std::to_string(kMaxDepth) + ")");
    }
    // Most templates have a few variables: keep their slots on the stack.
    const auto n = static_cast<std::size_t>(program.tree->slots);
    std::array<const Value*, 16> small;
    std::vector<const Value*> large;
    std::span<const Value*> frame;
    if (n <= small.size()) {
      frame = std::span(small.data(), n);
    } else {
      large.resize(n);
      frame = large;
    }
    std::fill(frame.begin(), frame.end(), Null());
    frame[0] = &dot;
    Scope scope{program, frame, depth};
    return Ops(scope, program.ops, &dot);
  }

 private:
  struct Scope {
    const Compiled& program;
    std::span<const Value*> frame;
    int depth;
  };

  Error At(const Scope& s, int line, const std::string& msg) const {
    return Error("template: " + s.program.tree->name + ":" + std::to_string(line) + ": " + msg);
  }

  Status Ops(Scope& s, const std::vector<Op>& ops, const Value* dot) {
    for (const Op& op : ops) {
      if (auto st = One(s, op, dot); !st) return st;
    }
    return {};
  }

  Status One(Scope& s, const Op& op, const Value* dot) {
    switch (op.kind) {
      case Op::Kind::kText:
        out_ += op.text;
        return {};
      case Op::Kind::kOutput: {
        if (op.path) {
          // The common case, a plain field chain: no pipeline machinery.
          auto v = Operand(s, *op.path, dot, op.line);
          if (!v) return Fail(v.error());
          Apply(out_, op.escaper, **v);
          return {};
        }
        auto v = Pipe(s, *op.pipe, dot, op.line);
        if (!v) return Fail(v.error());
        Apply(out_, op.escaper, **v);
        return {};
      }
      case Op::Kind::kExec: {
        auto v = Pipe(s, *op.pipe, dot, op.line);
        if (!v) return Fail(v.error());
        return {};
      }
      case Op::Kind::kIf:
      case Op::Kind::kWith: {
        auto v = Pipe(s, *op.pipe, dot, op.line);
        if (!v) return Fail(v.error());
        if (!Truth(**v)) return Ops(s, op.else_body, dot);
        return Ops(s, op.body, op.kind == Op::Kind::kWith ? *v : dot);
      }
      case Op::Kind::kRange:
        return Range(s, op, dot);
      case Op::Kind::kCall: {
        if (!op.callee) return Fail(At(s, op.line, "no such template \"" + op.callee_name + "\""));
        const Value* arg = Null();
        if (op.pipe) {
          auto v = Pipe(s, *op.pipe, dot, op.line);
          if (!v) return Fail(v.error());
          arg = *v;
        }
        return Run(*op.callee, *arg, s.depth + 1);
      }
      case Op::Kind::kEmbed: {
        if (!page_) return Fail("layout called unexpectedly.");
        const Compiled* page = page_;
        page_ = nullptr;  // a page that calls embed itself is not a layout
        auto st = Run(*page, *s.frame[0], s.depth + 1);
        page_ = page;
        return st;
      }
    }
    return {};
  }

  Status Range(Scope& s, const Op& op, const Value* dot) {
    auto v = Pipe(s, *op.pipe, dot, op.line);
    if (!v) return Fail(v.error());
    const Value& coll = **v;
    const auto& decl = op.pipe->decl;
    // The index or key variable points here; an assignment elsewhere copies it.
    Value key;
    switch (coll.kind()) {
      case Value::Kind::kNull:
        return Ops(s, op.else_body, dot);
      case Value::Kind::kList: {
        auto items = coll.Items();
        if (items.empty()) return Ops(s, op.else_body, dot);
        for (std::size_t i = 0; i < items.size(); ++i) {
          if (decl.size() == 1) s.frame[decl[0]] = &items[i];
          if (decl.size() == 2) {
            key = Value(static_cast<std::int64_t>(i));
            s.frame[decl[0]] = &key;
            s.frame[decl[1]] = &items[i];
          }
          if (auto st = Ops(s, op.body, &items[i]); !st) return st;
        }
        return {};
      }
      case Value::Kind::kMap: {
        auto entries = coll.Entries();
        if (entries.empty()) return Ops(s, op.else_body, dot);
        for (const auto& [k, val] : entries) {
          if (decl.size() == 1) s.frame[decl[0]] = &val;
          if (decl.size() == 2) {
            key = Value(k);
            s.frame[decl[0]] = &key;
            s.frame[decl[1]] = &val;
          }
          if (auto st = Ops(s, op.body, &val); !st) return st;
        }
        return {};
      }
      default:
        return Fail(At(s, op.line,
                       "range can't iterate over " + std::string(Value::KindName(coll.kind()))));
    }
  }

  Result<const Value*> Pipe(Scope& s, const Pipeline& p, const Value* dot, int line) {
    const Value* prev = nullptr;
    for (const auto& cmd : p.cmds) {
      auto r = Command(s, cmd, dot, line, prev);
      if (!r) return r;
      prev = *r;
    }
    if (p.decl.size() == 1) {
      // A declared variable may point at what it names: everything it can point into lives
      // at least as long as its scope. An assigned one outlives its scope: it takes a copy.
      s.frame[p.decl[0]] = p.assign ? arena_.Keep(*prev) : prev;
    }
    return prev;
  }

  Result<const Value*> Command(Scope& s, const detail::Command& cmd, const Value* dot, int line,
                               const Value* piped) {
    const Arg& head = cmd.args[0];
    if (head.kind != Arg::Kind::kFunc) return Operand(s, head, dot, line);
    return Call(s, head, std::span(cmd.args).subspan(1), dot, line, piped);
  }

  Result<const Value*> Call(Scope& s, const Arg& fn, std::span<const Arg> args, const Value* dot,
                            int line, const Value* piped) {
    const std::size_t n = args.size() + (piped ? 1 : 0);
    // and / or stop at the first value that decides them.
    if (fn.builtin == Builtin::kAnd || fn.builtin == Builtin::kOr) {
      if (n == 0) return Fail(At(s, line, fn.name + ": wrong number of args"));
      const Value* last = nullptr;
      for (std::size_t i = 0; i < n; ++i) {
        if (i < args.size()) {
          auto r = Operand(s, args[i], dot, line);
          if (!r) return r;
          last = *r;
        } else {
          last = piped;
        }
        if ((fn.builtin == Builtin::kAnd) != Truth(*last)) return last;
      }
      return last;
    }
    std::array<const Value*, 8> small;
    std::vector<const Value*> large;
    std::span<const Value*> vals;
    if (n <= small.size()) {
      vals = std::span(small.data(), n);
    } else {
      large.resize(n);
      vals = large;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
      auto r = Operand(s, args[i], dot, line);
      if (!r) return r;
      vals[i] = *r;
    }
    if (piped) vals[n - 1] = piped;
    if (fn.function) {
      // Functions take values, not pointers: copy the few arguments onto the stack.
      std::array<Value, 4> few;
      std::vector<Value> many;
      std::span<Value> plain;
      if (n <= few.size()) {
        plain = std::span(few.data(), n);
      } else {
        many.resize(n);
        plain = many;
      }
      for (std::size_t i = 0; i < n; ++i) plain[i] = *vals[i];
      auto res = (*fn.function)(plain);
      if (!res) return Fail(At(s, line, "error calling " + fn.name + ": " + res.error().Text()));
      return arena_.Keep(std::move(*res));
    }
    if (fn.builtin == Builtin::kEmbed) return Fail(std::string("layout called unexpectedly."));
    auto res = CallBuiltin(fn.builtin, vals, arena_);
    if (!res) return Fail(At(s, line, "error calling " + fn.name + ": " + res.error().Text()));
    return res;
  }

  Result<const Value*> Operand(Scope& s, const Arg& a, const Value* dot, int line) {
    const Value* base = nullptr;
    switch (a.kind) {
      case Arg::Kind::kDot:
        base = dot;
        break;
      case Arg::Kind::kVar:
        base = s.frame[a.slot];
        break;
      case Arg::Kind::kLiteral:
        base = &a.literal;
        break;
      case Arg::Kind::kFunc: {
        auto r = Call(s, a, {}, dot, line, nullptr);
        if (!r) return r;
        base = *r;
        break;
      }
      case Arg::Kind::kPipe: {
        auto r = Pipe(s, *a.pipe, dot, line);
        if (!r) return r;
        base = *r;
        break;
      }
    }
    for (const auto& f : a.fields) {
      if (base->kind() == Value::Kind::kRecord) {
        if (const Value* hit = RecordField(*base, f)) {
          base = hit;
          continue;
        }
      }
      auto next = Field(*base, f.name, arena_);
      if (!next) return Fail(At(s, line, next.error().Text()));
      base = *next;
    }
    return base;
  }

  // A record's field, trying the position it had last time first; null when missing.
  static const Value* RecordField(const Value& record, const FieldName& f) {
    auto entries = record.Entries();
    std::atomic_ref<std::uint32_t> hint(f.hint);
    std::uint32_t h = hint.load(std::memory_order_relaxed);
    if (h < entries.size() && entries[h].first == f.name) return &entries[h].second;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].first == f.name) {
        hint.store(static_cast<std::uint32_t>(i), std::memory_order_relaxed);
        return &entries[i].second;
      }
    }
    return nullptr;
  }

  std::string& out_;
  const Compiled* page_;
  Arena arena_;
};

}  // namespace

Status Execute(std::string& out, const Compiled& program, const Value& data, const Compiled* page) {
  Runner runner(out, page);
  return runner.Run(program, data, 0);
}

}  // namespace platform::tmpl::detail

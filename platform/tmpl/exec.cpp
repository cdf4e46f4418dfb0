#include "platform/tmpl/exec.h"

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
    std::vector<Ref> frame(static_cast<std::size_t>(program.tree->slots));
    frame[0] = Ref::Of(dot);
    Scope scope{program, frame, depth};
    return Ops(scope, program.ops, &dot);
  }

 private:
  struct Scope {
    const Compiled& program;
    std::vector<Ref>& frame;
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
        auto v = Pipe(s, *op.pipe, dot, op.line);
        if (!v) return Fail(v.error());
        Apply(out_, op.escaper, v->get());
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
        if (!Truth(v->get())) return Ops(s, op.else_body, dot);
        return Ops(s, op.body, op.kind == Op::Kind::kWith ? &v->get() : dot);
      }
      case Op::Kind::kRange:
        return Range(s, op, dot);
      case Op::Kind::kCall: {
        if (!op.callee) return Fail(At(s, op.line, "no such template \"" + op.callee_name + "\""));
        Ref arg;
        if (op.pipe) {
          auto v = Pipe(s, *op.pipe, dot, op.line);
          if (!v) return Fail(v.error());
          arg = std::move(*v);
        }
        return Run(*op.callee, arg.get(), s.depth + 1);
      }
      case Op::Kind::kEmbed:
        if (!page_) return Fail("layout called unexpectedly.");
        {
          const Compiled* page = page_;
          page_ = nullptr;  // a page that calls embed itself is not a layout
          auto st = Run(*page, s.frame[0].get(), s.depth + 1);
          page_ = page;
          return st;
        }
    }
    return {};
  }

  Status Range(Scope& s, const Op& op, const Value* dot) {
    auto v = Pipe(s, *op.pipe, dot, op.line);
    if (!v) return Fail(v.error());
    const Value& coll = v->get();
    const auto& decl = op.pipe->decl;
    switch (coll.kind()) {
      case Value::Kind::kNull:
        return Ops(s, op.else_body, dot);
      case Value::Kind::kList: {
        auto items = coll.Items();
        if (items.empty()) return Ops(s, op.else_body, dot);
        for (std::size_t i = 0; i < items.size(); ++i) {
          if (decl.size() == 1) s.frame[decl[0]] = Ref::Of(items[i]);
          if (decl.size() == 2) {
            s.frame[decl[0]] = Ref::Own(Value(static_cast<std::int64_t>(i)));
            s.frame[decl[1]] = Ref::Of(items[i]);
          }
          if (auto st = Ops(s, op.body, &items[i]); !st) return st;
        }
        return {};
      }
      case Value::Kind::kMap: {
        auto entries = coll.Entries();
        if (entries.empty()) return Ops(s, op.else_body, dot);
        for (const auto& [key, val] : entries) {
          if (decl.size() == 1) s.frame[decl[0]] = Ref::Of(val);
          if (decl.size() == 2) {
            s.frame[decl[0]] = Ref::Own(Value(key));
            s.frame[decl[1]] = Ref::Of(val);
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

  Result<Ref> Pipe(Scope& s, const Pipeline& p, const Value* dot, int line) {
    Ref prev;
    bool has_prev = false;
    for (const auto& cmd : p.cmds) {
      auto r = Command(s, cmd, dot, line, has_prev ? &prev : nullptr);
      if (!r) return r;
      prev = std::move(*r);
      has_prev = true;
    }
    if (!p.decl.empty() && p.decl.size() == 1) {
      // "=" may outlive what the value points into; it keeps its own copy.
      s.frame[p.decl[0]] = p.assign ? Ref::Own(prev.get()) : prev;
    }
    return prev;
  }

  Result<Ref> Command(Scope& s, const detail::Command& cmd, const Value* dot, int line,
                      Ref* piped) {
    const Arg& head = cmd.args[0];
    if (head.kind != Arg::Kind::kFunc) return Operand(s, head, dot, line);
    return Call(s, head, std::span(cmd.args).subspan(1), dot, line, piped);
  }

  Result<Ref> Call(Scope& s, const Arg& fn, std::span<const Arg> args, const Value* dot, int line,
                   Ref* piped) {
    // and / or stop at the first value that decides them.
    if (fn.builtin == Builtin::kAnd || fn.builtin == Builtin::kOr) {
      std::size_t n = args.size() + (piped ? 1 : 0);
      if (n == 0) return Fail(At(s, line, fn.name + ": wrong number of args"));
      Ref last;
      for (std::size_t i = 0; i < n; ++i) {
        if (i < args.size()) {
          auto r = Operand(s, args[i], dot, line);
          if (!r) return r;
          last = std::move(*r);
        } else {
          last = *piped;
        }
        bool t = Truth(last.get());
        if ((fn.builtin == Builtin::kAnd) != t) return last;
      }
      return last;
    }
    std::vector<Ref> vals;
    vals.reserve(args.size() + 1);
    for (const auto& a : args) {
      auto r = Operand(s, a, dot, line);
      if (!r) return r;
      vals.push_back(std::move(*r));
    }
    if (piped) vals.push_back(*piped);
    if (fn.function) {
      std::vector<Value> plain;
      plain.reserve(vals.size());
      for (const auto& r : vals) plain.push_back(r.get());
      auto res = (*fn.function)(plain);
      if (!res) return Fail(At(s, line, "error calling " + fn.name + ": " + res.error().Text()));
      return Ref::Own(std::move(*res));
    }
    if (fn.builtin == Builtin::kEmbed) return Fail(std::string("layout called unexpectedly."));
    auto res = CallBuiltin(fn.builtin, vals);
    if (!res) return Fail(At(s, line, "error calling " + fn.name + ": " + res.error().Text()));
    return res;
  }

  Result<Ref> Operand(Scope& s, const Arg& a, const Value* dot, int line) {
    Ref base;
    switch (a.kind) {
      case Arg::Kind::kDot:
        base = Ref::Of(*dot);
        break;
      case Arg::Kind::kVar:
        base = s.frame[a.slot];
        break;
      case Arg::Kind::kLiteral:
        base = Ref::Of(a.literal);
        break;
      case Arg::Kind::kFunc: {
        auto r = Call(s, a, {}, dot, line, nullptr);
        if (!r) return r;
        base = std::move(*r);
        break;
      }
      case Arg::Kind::kPipe: {
        auto r = Pipe(s, *a.pipe, dot, line);
        if (!r) return r;
        base = std::move(*r);
        break;
      }
    }
    for (const auto& f : a.fields) {
      auto next = Field(base, f);
      if (!next) return Fail(At(s, line, next.error().Text()));
      base = std::move(*next);
    }
    return base;
  }

  std::string& out_;
  const Compiled* page_;
};

}  // namespace

Status Execute(std::string& out, const Compiled& program, const Value& data, const Compiled* page) {
  Runner runner(out, page);
  return runner.Run(program, data, 0);
}

}  // namespace platform::tmpl::detail

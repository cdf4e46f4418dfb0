#include "platform/tmpl/exec.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/tmpl/builtins.h"

namespace platform::tmpl::detail {

namespace {

using platform::error::Error;
using platform::error::Fail;
using platform::error::Status;

constexpr int kMaxDepth = 100;

// True when two field names are equal. Names are short: compare them in a few word loads
// instead of a call to memcmp.
[[gnu::always_inline]] inline bool SameName(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  auto load8 = [](const char* s) {
    std::uint64_t w;
    std::memcpy(&w, s, 8);
    return w;
  };
  auto load4 = [](const char* s) {
    std::uint32_t w;
    std::memcpy(&w, s, 4);
    return w;
  };
  if (n >= 8) {
    // The first and the last eight bytes; they overlap for names under sixteen bytes.
    if (n > 16) return std::memcmp(p, q, n) == 0;
    return load8(p) == load8(q) && load8(p + n - 8) == load8(q + n - 8);
  }
  if (n >= 4) return load4(p) == load4(q) && load4(p + n - 4) == load4(q + n - 4);
  // One to three bytes: the first, the middle and the last cover them all.
  if (n == 0) return true;
  return p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1];
}

// Evaluation reports a failure by returning false or a null pointer, with the error kept in
// the runner: the success path carries no error object through every call.
class Runner {
 public:
  Runner(std::string& out, const Compiled* page) : out_(out), page_(page) {}

  Status Execute(const Compiled& program, const Value& dot) {
    const bool ok = Run(program, dot, 0);
    out_.Close();
    if (ok) return {};
    return Fail(std::move(*error_));
  }

 private:
  struct Scope {
    const Compiled& program;
    // The variables' slots; the slot before the first (frame.data()[-1]) is room for dot.
    std::span<const Value*> frame;
    int depth;
  };

  // The failures: kept out of line and cold, so the paths that succeed stay small.
  [[gnu::cold, gnu::noinline]] bool Failed(const std::string& msg) {
    error_.emplace(msg);
    return false;
  }
  [[gnu::cold, gnu::noinline]] std::nullptr_t FailedValue(const std::string& msg) {
    error_.emplace(msg);
    return nullptr;
  }
  // An error at a line of the running template: "template: NAME:LINE: " and the parts.
  [[gnu::cold, gnu::noinline]] std::nullptr_t FailedAt(const Scope& s, int line, std::string_view a,
                                                       std::string_view b = {},
                                                       std::string_view c = {}) {
    std::string msg = "template: " + s.program.tree->name + ":" + std::to_string(line) + ": ";
    msg.append(a).append(b).append(c);
    error_.emplace(std::move(msg));
    return nullptr;
  }
  [[gnu::cold, gnu::noinline]] bool TooDeep(const Compiled& program) {
    return Failed("template: " + program.tree->name + ": exceeded maximum template depth (" +
                  std::to_string(kMaxDepth) + ")");
  }

  bool Run(const Compiled& program, const Value& dot, int depth) {
    if (depth > kMaxDepth) {
      return TooDeep(program);
    }
    // Most templates have a few variables: keep their slots on the stack.
    const auto n = static_cast<std::size_t>(program.tree->slots);
    // One slot more in front of them, for dot in a run (see WriteRun).
    std::array<const Value*, 17> small;
    std::vector<const Value*> large;
    std::span<const Value*> frame;
    if (n < small.size()) {
      frame = std::span(small.data() + 1, n);
    } else {
      large.resize(n + 1);
      frame = std::span(large.data() + 1, n);
    }
    std::fill(frame.begin(), frame.end(), Null());
    frame[0] = &dot;
    Scope scope{program, frame, depth};
    return Ops(scope, program.ops, &dot);
  }

  bool Ops(Scope& s, const std::vector<Op>& ops, const Value* dot) {
    for (const Op& op : ops) {
      // The commonest operations by direct tests, the rest out of line: the loop keeps a small
      // frame, since it runs once for every pass of every range.
      if (op.kind == Op::Kind::kRun) {
        if (!WriteRun(s, op, dot)) return false;
        continue;
      }
      if (op.kind == Op::Kind::kText) {
        out_.AppendLiteral(op.text.data(), op.length);
        continue;
      }
      if (op.kind == Op::Kind::kIf || op.kind == Op::Kind::kWith) {
        if (!(op.call ? CalledBranch(s, op, dot) : Branch(s, op, dot))) return false;
        continue;
      }
      if (!One(s, op, dot)) return false;
    }
    return true;
  }

  // An if or a with: its condition, then the branch it picks.
  [[gnu::noinline]] bool Branch(Scope& s, const Op& op, const Value* dot) {
    const Value* v = op.path ? Operand(s, *op.path, dot, op.line) : Pipe(s, *op.pipe, dot, op.line);
    return v && Pick(s, op, dot, *v);
  }

  // An if or a with whose condition is a planned call, made here, inline: one frame for the
  // condition and the call, and the result is read where the function returned it.
  [[gnu::noinline]] bool CalledBranch(Scope& s, const Op& op, const Value* dot) {
    bool general = false;
    const platform::error::Result<Value> res = CallPlanned(s, *op.call, dot, op.line, general);
    if (!res) [[unlikely]] {
      if (general) return Branch(s, op, dot);
      CallFailed(s, op, res);
      return false;
    }
    return Pick(s, op, dot, *res);  // the result stays alive through the body (with's dot)
  }

  // Runs the branch of an if or with that `v`, the value of its condition, picks.
  [[gnu::always_inline]] bool Pick(Scope& s, const Op& op, const Value* dot, const Value& v) {
    // A yes/no or a text, what most conditions give, without the call.
    const Value::Kind kind = v.kind();
    const bool yes = kind == Value::Kind::kBool     ? v.Bool()
                     : kind == Value::Kind::kString ? !v.Text().empty()
                                                    : Truth(v);
    const std::vector<Op>& branch = yes ? op.body : op.else_body;
    if (branch.empty()) return true;
    if (branch.size() == 1 && branch[0].kind == Op::Kind::kText) {
      // {{if .x}}literal{{end}}: no loop for one literal
      out_.AppendLiteral(branch[0].text.data(), branch[0].length);
      return true;
    }
    return Ops(s, branch, op.kind == Op::Kind::kWith && &branch == &op.body ? &v : dot);
  }

  // An output of a planned call, written from where the function returned its value.
  [[gnu::noinline]] bool CalledOutput(Scope& s, const Op& op, const Value* dot) {
    bool general = false;
    const platform::error::Result<Value> res = CallPlanned(s, *op.call, dot, op.line, general);
    if (!res) [[unlikely]] {
      if (!general) {
        CallFailed(s, op, res);
        return false;
      }
      const Value* v = Pipe(s, *op.pipe, dot, op.line);
      if (!v) return false;
      Write(op.escaper, *v);
      return true;
    }
    Write(op.escaper, *res);
    return true;
  }

  // Appends `v` escaped by `escaper`. A value that is a copy (trusted HTML in text, a plain
  // text) goes straight to the cursor, without handing the string to the escapers and taking
  // it back.
  void Write(const Escaper& escaper, const Value& v) {
    std::string_view view;
    char scratch[24];
    if (ApplyView(escaper, v, view, scratch)) {
      out_.Append(view.data(), view.size());
    } else {
      Escape(escaper, v);
    }
  }

  // Every other operation.
  [[gnu::noinline]] bool One(Scope& s, const Op& op, const Value* dot) {
    switch (op.kind) {
      case Op::Kind::kText:
        out_.AppendLiteral(op.text.data(), op.length);
        return true;
      case Op::Kind::kOutput: {
        if (op.call) return CalledOutput(s, op, dot);
        const Value* v =
            op.path ? Operand(s, *op.path, dot, op.line) : Pipe(s, *op.pipe, dot, op.line);
        if (!v) return false;
        Write(op.escaper, *v);
        return true;
      }
      case Op::Kind::kRun:
        return WriteRun(s, op, dot);
      case Op::Kind::kExec:
        return Pipe(s, *op.pipe, dot, op.line) != nullptr;
      case Op::Kind::kIf:
      case Op::Kind::kWith:
        return op.call ? CalledBranch(s, op, dot) : Branch(s, op, dot);
      case Op::Kind::kRange:
        return Range(s, op, dot);
      case Op::Kind::kCall: {
        if (!op.callee) {
          FailedAt(s, op.line, "no such template \"", op.callee_name, "\"");
          return false;
        }
        const Value* arg = Null();
        if (op.pipe) {
          arg = Pipe(s, *op.pipe, dot, op.line);
          if (!arg) return false;
        }
        return Run(*op.callee, *arg, s.depth + 1);
      }
      case Op::Kind::kEmbed: {
        if (!page_) return Failed("layout called unexpectedly.");
        const Compiled* page = page_;
        page_ = nullptr;  // a page that calls embed itself is not a layout
        const bool ok = Run(*page, *s.frame[0], s.depth + 1);
        page_ = page;
        return ok;
      }
    }
    return true;
  }

  // A field chain, in short where it can be.
  const Value* Quick(Scope& s, const QuickPath& q, const Value* dot, int line) {
    if (const Value* v = Short(s.frame.data(), q, dot)) return v;
    return Operand(s, *q.path, dot, line);  // the longer way: a miss, a chain, an error
  }

  // A field chain in short, with the variables' slots at `frame`; null when it takes the
  // longer way.
  static const Value* Short(const Value* const* frame, const QuickPath& q, const Value* dot) {
    if (!q.shortcut) return nullptr;
    const Value* base = q.slot < 0 ? dot : frame[q.slot];
    return q.field ? AtHint(*base, *q.field) : base;
  }

  // Why a planned call gave no value: an argument that failed (the error is kept already) or
  // the function's own error.
  [[gnu::cold, gnu::noinline]] std::nullptr_t CallFailed(
      const Scope& s, const Op& op, const platform::error::Result<Value>& res) {
    if (error_) return nullptr;
    return FailedAt(s, op.line, "error calling ", op.call->fn->name, ": " + res.error().Text());
  }

  // A planned call: its arguments evaluated into the values the function receives, and what
  // the function returns. An argument that fails gives an error (kept in the runner); one that
  // needs the general path sets `general` instead, having called nothing.
  [[gnu::always_inline]] platform::error::Result<Value> CallPlanned(Scope& s, const CallPlan& plan,
                                                                    const Value* dot, int line,
                                                                    bool& general) {
    using K = CallPlan::Argument::Kind;
    const std::size_t n = plan.args.size();
    if (n == 1 && plan.args[0].kind == K::kPath) {
      // One value is already a span of one: no copy, no reference count touched.
      const Value* v = Quick(s, plan.args[0].path, dot, line);
      if (!v) return NoArgument();
      return (*plan.fn->function)(std::span<const Value>(v, 1));
    }
    switch (n) {
      case 0:
        return Fixed<0>(s, plan, dot, line, general);
      case 1:
        return Fixed<1>(s, plan, dot, line, general);
      case 2:
        return Fixed<2>(s, plan, dot, line, general);
      case 3:
        return Fixed<3>(s, plan, dot, line, general);
      default:
        static_assert(kMaxPlannedArgs == 4);
        return Fixed<4>(s, plan, dot, line, general);
    }
  }

  // What a planned call gives when an argument did not give a value.
  [[gnu::cold, gnu::noinline]] static platform::error::Result<Value> NoArgument() {
    return platform::error::Fail("no argument");
  }

  // A planned call of N arguments: each evaluated to where its value lies (or its length),
  // then all N values made at once on the stack, where the function reads them.
  template <std::size_t N>
  platform::error::Result<Value> Fixed(Scope& s, const CallPlan& plan, const Value* dot, int line,
                                       bool& general) {
    std::array<const Value*, N> at{};
    std::array<std::int64_t, N> len{};
    if constexpr (N > 0) {
      if (!EvalArgs(s, plan.args.data(), dot, line, at, len, general,
                    std::make_index_sequence<N>())) {
        return NoArgument();
      }
    }
    const std::array<Value, N> values = Values(at, len, std::make_index_sequence<N>());
    return (*plan.fn->function)(std::span<const Value>(values));
  }

  // The arguments of a planned call, one after the other without a loop.
  template <std::size_t N, std::size_t... I>
  [[gnu::always_inline]] bool EvalArgs(Scope& s, const CallPlan::Argument* args, const Value* dot,
                                       int line, std::array<const Value*, N>& at,
                                       std::array<std::int64_t, N>& len, bool& general,
                                       std::index_sequence<I...>) {
    return (EvalArg(s, args[I], dot, line, at[I], len[I], general) && ...);
  }

  // One argument of a planned call: where its value lies, or null with its length in `len`.
  [[gnu::always_inline]] bool EvalArg(Scope& s, const CallPlan::Argument& a, const Value* dot,
                                      int line, const Value*& at, std::int64_t& len,
                                      bool& general) {
    using K = CallPlan::Argument::Kind;
    if (a.kind == K::kLiteral) {
      at = a.literal;
      return true;
    }
    const Value* v = Quick(s, a.path, dot, line);
    if (!v) return false;
    if (a.kind == K::kLen) {
      const Value::Kind k = v->kind();
      if (k != Value::Kind::kList && k != Value::Kind::kString && k != Value::Kind::kMap) {
        general = true;  // len of anything else: the built-in says what it is
        return false;
      }
      len = static_cast<std::int64_t>(v->Size());
      v = nullptr;  // the value is the length
    }
    at = v;
    return true;
  }

  // The values of evaluated arguments: a copy of the one at `at[i]`, or the length `len[i]`
  // where `at[i]` is null.
  template <std::size_t N, std::size_t... I>
  static std::array<Value, N> Values(const std::array<const Value*, N>& at,
                                     const std::array<std::int64_t, N>& len,
                                     std::index_sequence<I...>) {
    return {(at[I] ? Value(*at[I]) : Value(len[I]))...};
  }

  // Appends `v` escaped by `escaper`, through the escapers that append to a string.
  [[gnu::noinline]] void Escape(const Escaper& escaper, const Value& v) {
    Apply(out_.Flush(), escaper, v);
    out_.Resume();
  }

  // A run: each field looked up, viewed and copied after its literal straight at the output's
  // cursor; the room for the literals and short fields is checked once, before the first.
  bool WriteRun(Scope& s, const Op& op, const Value* dot) {
    // Dot sits in the slot before the variables, so that a piece reads its base by slot alone.
    s.frame.data()[-1] = dot;
    const Value* const* frame = s.frame.data();
    const char* literal = op.text.data();  // the literal before the next piece
    std::span<const Entry> entries;        // the fields of the base of the last kField piece
    char* w = out_.w;                      // a local cursor, kept in a register
    if (static_cast<std::size_t>(out_.end - w) < op.room) [[unlikely]]
      w = out_.Grow(w, op.room);
    char scratch[24];
    for (const Piece& p : op.pieces) {
      const Value* v;
      if (p.source == Piece::Source::kSameBase) [[likely]] {
        v = InEntries(entries, *p.value.field);
      } else if (p.source == Piece::Source::kField) {
        entries = frame[p.value.slot]->UniqueEntries();
        v = InEntries(entries, *p.value.field);
      } else {
        v = p.source == Piece::Source::kBase ? frame[p.value.slot] : nullptr;
      }
      if (!v) [[unlikely]] {
        v = Operand(s, *p.value.path, dot, p.line);  // reads only: the output is not touched
        if (!v) {
          out_.w = w;
          return false;
        }
      }
      std::string_view view;
      if (!PieceView(p, *v, view, scratch)) [[unlikely]] {
        w = LongPiece(p, *v, literal, w, false, {});
      } else if (view.size() > kShortField) [[unlikely]] {
        w = LongPiece(p, *v, literal, w, true, view);
      } else {
        // Read once: the stores through the cursor may alias the piece for the compiler.
        const std::size_t before = p.literal;
        w = Output::CopyLiteral(w, literal, before);
        w = Output::CopyShort(w, view.data(), view.size());
        literal += before;
        continue;
      }
      literal += p.literal;
    }
    w = Output::CopyLiteral(w, literal,
                            op.length - static_cast<std::size_t>(literal - op.text.data()));
    out_.w = w;
    return true;
  }

  // A piece of a run whose field is long (`view`, when `viewed`) or written by the escapers,
  // after the literal before it, at `w`: each checks its own room, then the room the rest of
  // the run needs is checked again. Returns the cursor.
  [[gnu::noinline]] char* LongPiece(const Piece& p, const Value& v, const char* literal, char* w,
                                    bool viewed, std::string_view view) {
    out_.w = w;
    out_.AppendLiteral(literal, p.literal);
    if (viewed) {
      out_.Append(view.data(), view.size());
    } else {
      Escape(p.escaper, v);
    }
    if (static_cast<std::size_t>(out_.end - out_.w) < p.rest) [[unlikely]]
      out_.w = out_.Grow(out_.w, p.rest);
    return out_.w;
  }

  // The value a piece writes when that is a copy: a text as it is or in its kept escaped
  // form, as the piece's masks say; other kinds as ApplyView gives them. False when the
  // escapers must write it.
  [[gnu::always_inline]] static bool PieceView(const Piece& p, const Value& v,
                                               std::string_view& view, char* scratch) {
    const Value::Kind kind = v.kind();
    if (kind != Value::Kind::kString && kind != Value::Kind::kHTML) [[unlikely]] {
      return ApplyView(p.escaper, v, view, scratch);
    }
    const unsigned facts = v.TextFacts();
    if (((p.as_is >> facts) & 1u) != 0) {
      view = v.Text();
      return true;
    }
    if (((p.kept >> facts) & 1u) == 0) return false;
    view = v.EscapedHTML();
    return true;
  }

  [[gnu::noinline]] bool Range(Scope& s, const Op& op, const Value* dot) {
    const Value* v = op.path ? Operand(s, *op.path, dot, op.line) : Pipe(s, *op.pipe, dot, op.line);
    if (!v) return false;
    const Value& coll = *v;
    const auto& decl = op.pipe->decl;
    // The index or key variable points here; an assignment elsewhere copies it.
    Value key;
    switch (coll.kind()) {
      case Value::Kind::kNull:
        return Ops(s, op.else_body, dot);
      case Value::Kind::kList: {
        auto items = coll.Items();
        if (items.empty()) return Ops(s, op.else_body, dot);
        // The slots of the item's variable and of the index's, when declared; both are set
        // again on each pass, as the body may have assigned them.
        const Value** item = decl.empty() ? nullptr : &s.frame[decl.back()];
        const Value** index = decl.size() == 2 ? &s.frame[decl[0]] : nullptr;
        for (std::size_t i = 0; i < items.size(); ++i) {
          if (item) *item = &items[i];
          if (index) {
            // An integer holds no shared storage: made anew over the last one, there is
            // nothing to release first.
            std::construct_at(&key, static_cast<std::int64_t>(i));
            *index = &key;
          }
          if (!Ops(s, op.body, &items[i])) return false;
        }
        return true;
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
          if (!Ops(s, op.body, &val)) return false;
        }
        return true;
      }
      default:
        FailedAt(s, op.line, "range can't iterate over ", Value::KindName(coll.kind()));
        return false;
    }
  }

  // A pipeline's value. One command that declares nothing, the common case, is run here.
  const Value* Pipe(Scope& s, const Pipeline& p, const Value* dot, int line) {
    if (p.cmds.size() == 1 && p.decl.empty()) {
      const auto& args = p.cmds[0].args;
      return args[0].kind != Arg::Kind::kFunc
                 ? Operand(s, args[0], dot, line)
                 : Call(s, args[0], std::span(args).subspan(1), dot, line, nullptr);
    }
    return PipeFull(s, p, dot, line);
  }

  [[gnu::noinline]] const Value* PipeFull(Scope& s, const Pipeline& p, const Value* dot, int line) {
    const Value* prev = nullptr;
    for (const auto& cmd : p.cmds) {
      const Arg& head = cmd.args[0];
      prev = head.kind != Arg::Kind::kFunc
                 ? Operand(s, head, dot, line)
                 : Call(s, head, std::span(cmd.args).subspan(1), dot, line, prev);
      if (!prev) return nullptr;
    }
    if (p.decl.size() == 1) {
      // A declared variable may point at what it names: everything it can point into lives
      // at least as long as its scope. An assigned one outlives its scope: it takes a copy.
      s.frame[p.decl[0]] = p.assign ? arena_.Keep(*prev) : prev;
    }
    return prev;
  }

  const Value* Call(Scope& s, const Arg& fn, std::span<const Arg> args, const Value* dot, int line,
                    const Value* piped) {
    const std::size_t n = args.size() + (piped ? 1 : 0);
    if (fn.builtin == Builtin::kAnd || fn.builtin == Builtin::kOr) {
      return AndOr(s, fn, args, dot, line, piped);
    }
    if (n > kFewArgs) return CallMany(s, fn, args, dot, line, piped);
    std::array<const Value*, kFewArgs> vals;
    for (std::size_t i = 0; i < args.size(); ++i) {
      vals[i] = Operand(s, args[i], dot, line);
      if (!vals[i]) return nullptr;
    }
    if (piped) vals[n - 1] = piped;
    return Invoke(s, fn, std::span<const Value* const>(vals.data(), n), line);
  }

  static constexpr std::size_t kFewArgs = 8;

  // A call with more arguments than fit on the stack.
  [[gnu::noinline]] const Value* CallMany(Scope& s, const Arg& fn, std::span<const Arg> args,
                                          const Value* dot, int line, const Value* piped) {
    std::vector<const Value*> vals;
    vals.reserve(args.size() + 1);
    for (const auto& a : args) {
      vals.push_back(Operand(s, a, dot, line));
      if (!vals.back()) return nullptr;
    }
    if (piped) vals.push_back(piped);
    return Invoke(s, fn, vals, line);
  }

  // and / or stop at the first value that decides them.
  [[gnu::noinline]] const Value* AndOr(Scope& s, const Arg& fn, std::span<const Arg> args,
                                       const Value* dot, int line, const Value* piped) {
    const std::size_t n = args.size() + (piped ? 1 : 0);
    if (n == 0) return FailedAt(s, line, fn.name, ": wrong number of args");
    const Value* last = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
      if (i < args.size()) {
        last = Operand(s, args[i], dot, line);
        if (!last) return nullptr;
      } else {
        last = piped;
      }
      if ((fn.builtin == Builtin::kAnd) != Truth(*last)) return last;
    }
    return last;
  }

  // Runs a function or built-in on evaluated arguments.
  const Value* Invoke(const Scope& s, const Arg& fn, std::span<const Value* const> vals, int line) {
    if (fn.function) {
      platform::error::Result<Value> res = CallFunction(*fn.function, vals);
      if (!res) {
        return FailedAt(s, line, "error calling ", fn.name, ": " + res.error().Text());
      }
      return arena_.Keep(std::move(*res));
    }
    if (fn.builtin == Builtin::kEmbed) return FailedValue("layout called unexpectedly.");
    if (fn.builtin == Builtin::kLen && vals.size() == 1) {
      // The commonest built-in, in a loop's condition: its result straight from the value.
      const Value::Kind k = vals[0]->kind();
      if (k == Value::Kind::kList || k == Value::Kind::kString || k == Value::Kind::kMap) {
        return arena_.Keep(Value(static_cast<std::int64_t>(vals[0]->Size())));
      }
    }
    auto res = CallBuiltin(fn.builtin, vals, arena_);
    if (!res) {
      return FailedAt(s, line, "error calling ", fn.name, ": " + res.error().Text());
    }
    return *res;
  }

  // Calls a registered function. Functions take values, not pointers: one argument is already
  // a contiguous span (no copy, no reference count touched); a few more are copied onto the
  // stack, and only as many as there are.
  static platform::error::Result<Value> CallFunction(const Function& f,
                                                     std::span<const Value* const> vals) {
    const std::size_t n = vals.size();
    if (n == 1) return f(std::span<const Value>(vals[0], 1));
    constexpr std::size_t kFew = 4;
    if (n > kFew) {
      std::vector<Value> many;
      many.reserve(n);
      for (const Value* v : vals) many.push_back(*v);
      return f(many);
    }
    union Few {
      Few() {}
      ~Few() {}
      Value v[kFew];
    } few;
    for (std::size_t i = 0; i < n; ++i) new (&few.v[i]) Value(*vals[i]);
    struct Destroy {
      Value* v;
      std::size_t n;
      ~Destroy() {
        for (std::size_t i = 0; i < n; ++i) v[i].~Value();
      }
    } destroy{few.v, n};
    return f(std::span<const Value>(few.v, n));
  }

  // An operand and its field chain. Dot or a variable with fields found at their remembered
  // positions is read here; everything else goes the longer way.
  const Value* Operand(Scope& s, const Arg& a, const Value* dot, int line) {
    const Value* base;
    if (a.kind == Arg::Kind::kDot) {
      base = dot;
    } else if (a.kind == Arg::Kind::kVar) {
      base = s.frame[a.slot];
    } else {
      return OperandSlow(s, a, dot, line);
    }
    const FieldName* const first = a.fields.data();
    const FieldName* const last = first + a.fields.size();
    for (const FieldName* f = first; f != last; ++f) {
      const Value* hit = AtHint(*base, *f);
      if (!hit) return Fields(s, base, std::span(f, last), line);
      base = hit;
    }
    return base;
  }

  [[gnu::noinline]] const Value* OperandSlow(Scope& s, const Arg& a, const Value* dot, int line) {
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
      case Arg::Kind::kFunc:
        base = Call(s, a, {}, dot, line, nullptr);
        if (!base) return nullptr;
        break;
      case Arg::Kind::kPipe:
        base = Pipe(s, *a.pipe, dot, line);
        if (!base) return nullptr;
        break;
    }
    return a.fields.empty() ? base : Fields(s, base, a.fields, line);
  }

  // Follows a field chain from `base`.
  [[gnu::noinline]] const Value* Fields(const Scope& s, const Value* base,
                                        std::span<const FieldName> fields, int line) {
    for (const auto& f : fields) {
      const Value::Kind k = base->kind();
      if (k == Value::Kind::kRecord || k == Value::Kind::kMap) {
        if (const Value* hit = Lookup(*base, f)) {
          base = hit;
          continue;
        }
        if (k == Value::Kind::kMap) {
          base = Null();  // a missing key reads as null
          continue;
        }
      }
      base = OtherField(s, *base, f, line);
      if (!base) return nullptr;
    }
    return base;
  }

  // A map's key or a record's field at the position where the name was found last time; null
  // when it is not there (or `base` is neither). Map keys are unique; in a record with a
  // repeated name only the first one counts, so there the position is not trusted.
  static const Value* AtHint(const Value& base, const FieldName& f) {
    return InEntries(base.UniqueEntries(), f);
  }
  // The same in the UniqueEntries of a base (none: neither a map nor a record that may hold
  // the name).
  [[gnu::always_inline]] static const Value* InEntries(std::span<const Entry> entries,
                                                       const FieldName& f) {
    const std::uint32_t h = std::atomic_ref<std::uint32_t>(f.hint).load(std::memory_order_relaxed);
    if (h < entries.size() && SameName(entries[h].first, f.name)) return &entries[h].second;
    return nullptr;
  }

  // A field of a value that is neither map nor record, or a record's missing field (an error).
  [[gnu::noinline]] const Value* OtherField(const Scope& s, const Value& base, const FieldName& f,
                                            int line) {
    auto next = Field(base, f.name, arena_);
    if (!next) return FailedAt(s, line, next.error().Text());
    return *next;
  }

  // A map's key or a record's field, trying the position it had last time first; null when
  // missing. Records of one list share their layout and a name read from a map usually reads
  // the same map, so the hint nearly always hits; it is written only when it missed. Map keys
  // are unique; in a record with a repeated name only the first one counts, so there a hint
  // is not trusted.
  static const Value* Lookup(const Value& base, const FieldName& f) {
    auto entries = base.Entries();
    std::atomic_ref<std::uint32_t> hint(f.hint);
    const std::uint32_t h = hint.load(std::memory_order_relaxed);
    if (h < entries.size() && SameName(entries[h].first, f.name) &&
        (base.kind() == Value::Kind::kMap || base.UniqueFieldNames())) {
      return &entries[h].second;
    }
    std::size_t at = entries.size();
    if (base.kind() == Value::Kind::kMap) {
      auto it = std::lower_bound(entries.begin(), entries.end(), f.name,
                                 [](const Entry& e, const std::string& k) { return e.first < k; });
      if (it != entries.end() && it->first == f.name)
        at = static_cast<std::size_t>(it - entries.begin());
    } else {
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (SameName(entries[i].first, f.name)) {
          at = i;
          break;
        }
      }
    }
    if (at == entries.size()) return nullptr;
    hint.store(static_cast<std::uint32_t>(at), std::memory_order_relaxed);
    return &entries[at].second;
  }

  Output out_;
  const Compiled* page_;
  Arena arena_;
  std::optional<Error> error_;
};

}  // namespace

Status Execute(std::string& out, const Compiled& program, const Value& data, const Compiled* page) {
  Runner runner(out, page);
  return runner.Execute(program, data);
}

}  // namespace platform::tmpl::detail

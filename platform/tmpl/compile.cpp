/*
 * Walks a parsed template tree and turns its nodes into nested lists of operations, settling at
 * compile time which escaper each output gets. One HTML context is threaded through the walk:
 * every step takes the context before its node and returns the one after it. Literal text moves it
 * through Advance, actions through PlanAction, and branches and loops through Join. Calls go back
 * into Get, so a template is compiled once per pair of name and starting context, inside its
 * caller's compile. The first failure ends the compile.
 */
#include "platform/tmpl/program.h"

#include <algorithm>

namespace platform::tmpl::detail {

namespace {

using platform::error::Error;
using platform::error::Fail;
using platform::error::Result;

Error At(const Tree& tree, int line, const std::string& msg) {
  return Error("template: " + tree.name + ":" + std::to_string(line) + ": " + msg);
}

bool IsEmbed(const Pipeline& p) {
  return p.cmds.size() == 1 && p.cmds[0].args.size() == 1 &&
         p.cmds[0].args[0].kind == Arg::Kind::kFunc && p.cmds[0].args[0].builtin == Builtin::kEmbed;
}

// Looks into parenthesized pipelines too, so embed is found at any depth. Callers that accept a
// lone {{embed}} must test IsEmbed first, because such a pipeline also matches here.
bool UsesEmbed(const Pipeline& p) {
  for (const auto& cmd : p.cmds) {
    for (const auto& a : cmd.args) {
      if (a.kind == Arg::Kind::kFunc && a.builtin == Builtin::kEmbed) return true;
      if (a.kind == Arg::Kind::kPipe && UsesEmbed(*a.pipe)) return true;
    }
  }
  return false;
}

// The operand of a pipeline that only reads a field chain from dot or a variable ("{{.a.b}}",
// "{{if $x.y}}") and declares nothing: the runner reads it without the pipeline machinery.
const Arg* PlainPath(const Pipeline& p) {
  // A declaration has to go through the full pipeline, since the plain read would set no variable.
  if (!p.decl.empty() || p.cmds.size() != 1 || p.cmds[0].args.size() != 1) return nullptr;
  const Arg& a = p.cmds[0].args[0];
  return a.kind == Arg::Kind::kDot || a.kind == Arg::Kind::kVar ? &a : nullptr;
}

// A new operation of `kind` for `node`, with its line and pipeline.
Op NewOp(const Node& node, Op::Kind kind) {
  Op op;
  op.kind = kind;
  op.line = node.line;
  // Borrowed from the node, as is the operand PlainPath returns, so the tree must stay alive and
  // in place for as long as the operations are used.
  op.pipe = node.has_pipe ? &node.pipe : nullptr;
  return op;
}

}  // namespace

// An unknown name is no failure: the result then holds a null pointer, which callers must check
// separately from the error.
Result<const Compiled*> Compiler::Get(const std::string& name, const Context& start) {
  for (const auto& [key, compiled] : cache_) {
    // The context is part of the key because the same body needs other escapers elsewhere: called
    // once from HTML text and once from a script, it gets two entries.
    if (key.first == name && key.second == start) return compiled.get();
  }
  auto tree = trees_.find(name);
  if (tree == trees_.end()) return static_cast<const Compiled*>(nullptr);
  // A call compiles its callee for the context it is in, inside the caller's compile. A
  // template that calls itself where every call starts in a new context (braces counted in a
  // script's ${...}) would go on until the stack ends: calls count in the nesting limit.
  if (calls_ >= kMaxCallNesting) {
    return Fail(Error("template: " + name + ": template calls nested deeper than " +
                      std::to_string(kMaxCallNesting) + " levels"));
  }
  ++calls_;
  struct Leave {
    int& calls;
    // Runs on every return below, failed ones included, so calls_ counts only the compiles still
    // open.
    ~Leave() { --calls; }
  } leave{calls_};
  // Entered before the body is compiled, so a recursive call finds it (and assumes the
  // context comes back unchanged, which the check below confirms).
  cache_.emplace_back(std::make_pair(name, start), std::make_unique<Compiled>());
  // Nested calls may append to cache_ while the body compiles; this pointer survives that because
  // each Compiled has its own heap allocation.
  Compiled* c = cache_.back().second.get();
  c->tree = &tree->second;
  c->end = start;
  std::vector<Op> ops;
  auto end = List(tree->second, tree->second.root, start, ops);
  if (!end) return Fail(end.error());
  FuseRuns(ops);
  PlanCalls(ops);
  c->ops = std::move(ops);
  c->end = *end;
  return c;
}

Result<Context> Compiler::List(const Tree& tree, const std::vector<Node>& nodes, Context c,
                               std::vector<Op>& out) {
  // An empty list gives back `c` unchanged, which is how a missing {{else}} stands for "nothing
  // was written" when branches are joined.
  for (const auto& node : nodes) {
    auto next = One(tree, node, c, out);
    if (!next) return next;
    c = *next;
  }
  return c;
}

Result<Context> Compiler::One(const Tree& tree, const Node& node, Context c, std::vector<Op>& out) {
  switch (node.kind) {
    case Node::Kind::kText:
      return Text(tree, node, c, out);
    case Node::Kind::kAction:
      return Action(tree, node, c, out);
    case Node::Kind::kTemplate:
      return Call(tree, node, c, out);
    case Node::Kind::kRange:
      return Range(tree, node, c, out);
    case Node::Kind::kIf:
    case Node::Kind::kWith:
      return Branch(tree, node, c, out);
  }
  return c;
}

Result<Context> Compiler::Text(const Tree& tree, const Node& node, Context c,
                               std::vector<Op>& out) {
  std::string text;
  std::size_t failed_at = 0;
  auto next = Advance(c, node.text, text, failed_at);
  if (!next) {
    const auto lines = std::count(node.text.begin(), node.text.begin() + failed_at, '\n');
    return Fail(At(tree, node.line + static_cast<int>(lines), next.error().Text()));
  }
  // A literal can write nothing and still move the context, as when it holds only part of a
  // comment.
  if (text.empty()) return *next;
  // Literals that meet (a dropped comment between them) become one span.
  if (!out.empty() && out.back().kind == Op::Kind::kText) {
    out.back().text += text;
  } else {
    Op op = NewOp(node, Op::Kind::kText);
    op.text = std::move(text);
    out.push_back(std::move(op));
  }
  return *next;
}

Result<Context> Compiler::Action(const Tree& tree, const Node& node, Context c,
                                 std::vector<Op>& out) {
  if (IsEmbed(node.pipe)) {
    if (c.state != Context::State::kText) {
      return Fail(At(tree, node.line, "embed in " + c.Describe() + ": only HTML text"));
    }
    out.push_back(NewOp(node, Op::Kind::kEmbed));
    return c;
  }
  if (UsesEmbed(node.pipe)) {
    return Fail(At(tree, node.line, "embed must be called alone: {{embed}}"));
  }
  if (!node.pipe.decl.empty()) {
    // Handled before PlanAction, so a declaration is accepted even where no value could be
    // inserted.
    out.push_back(NewOp(node, Op::Kind::kExec));  // a declaration writes nothing
    return c;
  }
  auto plan = PlanAction(c);
  if (!plan) return Fail(At(tree, node.line, plan.error().Text()));
  Op op = NewOp(node, Op::Kind::kOutput);
  op.escaper = plan->escaper;
  op.path = PlainPath(node.pipe);
  out.push_back(std::move(op));
  // May differ from `c`, since an inserted value can change how the text after it is read.
  return plan->after;
}

Result<Context> Compiler::Call(const Tree& tree, const Node& node, Context c,
                               std::vector<Op>& out) {
  if (c.state == Context::State::kComment) {
    return Fail(At(tree, node.line, "template call in an HTML comment"));
  }
  Op op = NewOp(node, Op::Kind::kCall);
  op.callee_name = node.text;
  auto callee = Get(node.text, c);
  // Passed on as it is: the message already names the template and place where the fault lies.
  if (!callee) return Fail(callee.error());
  op.callee = *callee;
  out.push_back(std::move(op));
  // A callee that was not found leaves the context as it was.
  return *callee ? (*callee)->end : c;
}

Result<Context> Compiler::Branch(const Tree& tree, const Node& node, Context c,
                                 std::vector<Op>& out) {
  auto op = Control(tree, node, c);
  if (!op) return Fail(op.error());
  // Both bodies start from the same `c`, as only one of them runs. In `<a {{if
  // .x}}href="/"{{end}}>` the body ends back in the tag, where the empty else also stands, so the
  // two ends join.
  auto body_end = List(tree, node.body, c, op->body);
  if (!body_end) return body_end;
  auto else_end = List(tree, node.else_body, c, op->else_body);
  if (!else_end) return else_end;
  auto joined = Join(*body_end, *else_end);
  if (!joined) return Fail(At(tree, node.line, joined.error().Text()));
  out.push_back(std::move(*op));
  return *joined;
}

Result<Context> Compiler::Range(const Tree& tree, const Node& node, Context c,
                                std::vector<Op>& out) {
  auto op = Control(tree, node, c);
  if (!op) return Fail(op.error());
  Context start = c;
  auto body_end = List(tree, node.body, start, op->body);
  if (!body_end) return body_end;
  // When the body ends where it began, one pass holds for any number of iterations.
  if (!(*body_end == start)) {
    // The body runs again after itself: compile it once more from the joined context.
    auto joined = Join(start, *body_end);
    if (!joined) {
      return Fail(At(tree, node.line,
                     "{{range}} body ends in a different context: " + joined.error().Text()));
    }
    // The first pass chose its escapers for the first iteration only, so its operations are
    // dropped and the body is compiled anew for a context that covers later iterations as well.
    op->body.clear();
    start = *joined;
    body_end = List(tree, node.body, start, op->body);
    if (!body_end) return body_end;
    auto again = Join(start, *body_end);
    // The joined context must now be stable: joining it with the new end may change nothing, or a
    // further iteration would start in a context the body was not compiled for. It is widened only
    // once.
    if (!again || !(*again == start)) {
      return Fail(At(tree, node.line, "{{range}} body ends in a different context"));
    }
  }
  // With no else body this yields `start`, so the join below also covers a range over nothing.
  auto else_end = List(tree, node.else_body, start, op->else_body);
  if (!else_end) return else_end;
  auto joined = Join(*body_end, *else_end);
  if (!joined) return Fail(At(tree, node.line, joined.error().Text()));
  out.push_back(std::move(*op));
  return *joined;
}

// Builds the operation without its bodies; the caller fills them in and appends it only once they
// have compiled and joined.
Result<Op> Compiler::Control(const Tree& tree, const Node& node, const Context& c) {
  if (UsesEmbed(node.pipe)) return Fail(At(tree, node.line, "embed must be called alone"));
  if (c.state == Context::State::kComment) {
    return Fail(At(tree, node.line, "action in an HTML comment"));
  }
  Op op = NewOp(node, node.kind == Node::Kind::kIf      ? Op::Kind::kIf
                      : node.kind == Node::Kind::kRange ? Op::Kind::kRange
                                                        : Op::Kind::kWith);
  // Null when the operand is more than a field chain; `pipe` is set either way if the node has
  // one.
  op.path = PlainPath(node.pipe);
  return op;
}

}  // namespace platform::tmpl::detail

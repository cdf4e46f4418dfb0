// Calls of registered functions planned at load time (see CallPlan).

#include "platform/tmpl/program.h"

namespace platform::tmpl::detail {

namespace {

// An operand that reads only: dot, a variable or their field chain.
bool IsPath(const Arg& a) {
  return a.kind == Arg::Kind::kDot || a.kind == Arg::Kind::kVar;
}

// The argument `a` as a plan holds it, if it can.
bool PlanArgument(const Arg& a, CallPlan::Argument& out) {
  if (IsPath(a)) {
    out.kind = CallPlan::Argument::Kind::kPath;
    out.path = QuickPath::Of(a);
    return true;
  }
  if (a.kind == Arg::Kind::kLiteral && a.fields.empty()) {
    out.kind = CallPlan::Argument::Kind::kLiteral;
    out.literal = &a.literal;
    return true;
  }
  // (len X) with X a field chain.
  if (a.kind == Arg::Kind::kPipe && a.fields.empty() && a.pipe->decl.empty() &&
      a.pipe->cmds.size() == 1) {
    const auto& args = a.pipe->cmds[0].args;
    if (args.size() == 2 && args[0].kind == Arg::Kind::kFunc && args[0].builtin == Builtin::kLen &&
        IsPath(args[1])) {
      out.kind = CallPlan::Argument::Kind::kLen;
      out.path = QuickPath::Of(args[1]);
      return true;
    }
  }
  return false;
}

std::unique_ptr<CallPlan> Plan(const Pipeline& p) {
  if (!p.decl.empty() || p.cmds.size() != 1) return nullptr;
  const auto& args = p.cmds[0].args;
  if (args[0].kind != Arg::Kind::kFunc || args[0].function == nullptr || !args[0].fields.empty() ||
      args.size() - 1 > kMaxPlannedArgs) {
    return nullptr;
  }
  auto plan = std::make_unique<CallPlan>();
  plan->fn = &args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    CallPlan::Argument arg;
    if (!PlanArgument(args[i], arg)) return nullptr;
    plan->args.push_back(arg);
  }
  return plan;
}

}  // namespace

void PlanCalls(std::vector<Op>& ops) {
  for (Op& op : ops) {
    PlanCalls(op.body);
    PlanCalls(op.else_body);
    const bool uses_value =
        op.kind == Op::Kind::kOutput || op.kind == Op::Kind::kIf || op.kind == Op::Kind::kWith;
    if (uses_value && op.pipe != nullptr && op.path == nullptr) op.call = Plan(*op.pipe);
  }
}

}  // namespace platform::tmpl::detail

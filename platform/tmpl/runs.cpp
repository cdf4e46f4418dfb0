// Runs: stretches of literal text and plain field outputs merged into one operation, so a
// render writes them with one reservation and one copy each instead of an operation each.

#include "platform/tmpl/program.h"

namespace platform::tmpl::detail {

namespace {

// An output that a run may hold: a plain field chain whose value, when a text, is written as
// it is or as its kept escaped form.
bool Fusable(const Op& op) {
  if (op.kind != Op::Kind::kOutput || op.path == nullptr || op.escaper.lead != 0) return false;
  const Escaper& e = op.escaper;
  const bool html_post = e.post == Escaper::Post::kText || e.post == Escaper::Post::kHTML;
  const bool plain_pre = e.pre == Escaper::Pre::kNone || e.pre == Escaper::Pre::kURLPath ||
                         e.pre == Escaper::Pre::kURLStart;
  return html_post && plain_pre;
}

}  // namespace

QuickPath QuickPath::Of(const Arg& a) {
  QuickPath q;
  q.path = &a;
  q.shortcut = (a.kind == Arg::Kind::kDot || a.kind == Arg::Kind::kVar) && a.fields.size() <= 1;
  q.slot = a.kind == Arg::Kind::kVar ? a.slot : -1;
  q.field = a.fields.empty() ? nullptr : &a.fields[0];
  return q;
}

void FuseRuns(std::vector<Op>& ops) {
  std::vector<Op> fused;
  fused.reserve(ops.size());
  for (Op& op : ops) {
    FuseRuns(op.body);
    FuseRuns(op.else_body);
    const bool text = op.kind == Op::Kind::kText;
    if (!text && !Fusable(op)) {
      fused.push_back(std::move(op));
      continue;
    }
    Op* run = fused.empty() ? nullptr : &fused.back();
    const bool joins = run != nullptr &&
                       (run->kind == Op::Kind::kRun || run->kind == Op::Kind::kText) &&
                       (text || run->pieces.size() < kMaxPieces);
    if (!joins) {
      Op start;
      start.kind = Op::Kind::kRun;
      start.line = op.line;
      fused.push_back(std::move(start));
      run = &fused.back();
    }
    run->kind = Op::Kind::kRun;
    if (text) {
      run->text += op.text;
    } else {
      run->pieces.push_back(Piece{static_cast<std::uint32_t>(run->text.size()), op.line,
                                  QuickPath::Of(*op.path), op.escaper});
    }
  }
  // A run without fields is literal text.
  for (Op& op : fused) {
    if (op.kind == Op::Kind::kRun && op.pieces.empty()) op.kind = Op::Kind::kText;
  }
  ops = std::move(fused);
}

}  // namespace platform::tmpl::detail

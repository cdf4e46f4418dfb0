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

// A run's field for the output `op`, at offset `at` of the run's literals: where its value
// comes from, and which texts are written as they are or in their kept escaped form.
Piece MakePiece(const Op& op, std::uint32_t at, const Piece* before) {
  Piece p{at, op.line, QuickPath::Of(*op.path), op.escaper};
  using S = Piece::Source;
  if (p.value.shortcut) p.source = p.value.field ? S::kField : S::kBase;
  const bool field_before =
      before != nullptr && (before->source == S::kField || before->source == S::kSameBase);
  if (p.source == S::kField && field_before && before->value.slot == p.value.slot) {
    p.source = S::kSameBase;
  }
  using Pre = Escaper::Pre;
  for (unsigned f = 0; f < 32; ++f) {
    const bool plain_html = (f & 1) != 0, plain_url = (f & 2) != 0, html = (f & 4) != 0;
    const bool slash = (f & 16) != 0;
    bool as_is = false, kept = false;
    if (op.escaper.pre == Pre::kNone) {
      // Trusted HTML goes in unchanged in HTML text; everything else needs escaping.
      as_is = plain_html || (html && op.escaper.post == Escaper::Post::kText);
      kept = !as_is;
    } else {
      // A path, or a whole URL without a scheme (it starts with "/").
      as_is = plain_html && plain_url && (slash || op.escaper.pre == Pre::kURLPath);
    }
    p.as_is |= as_is ? 1u << f : 0u;
    p.kept |= kept ? 1u << f : 0u;
  }
  return p;
}

// Ends a literal with the zero bytes its block copies may read; for a run, works out the
// lengths of the literals between its fields and the room it needs (see kShortField).
void Pad(Op& op) {
  op.length = op.text.size();
  op.text.append(kPad, '\0');
  if (op.kind != Op::Kind::kRun) return;
  std::uint32_t before = 0;
  for (Piece& p : op.pieces) {
    p.literal = p.at - before;
    before = p.at;
  }
  std::size_t rest = op.length - before + kPad;  // the last literal and the slack of its copy
  for (auto p = op.pieces.rbegin(); p != op.pieces.rend(); ++p) {
    p->rest = static_cast<std::uint32_t>(rest);
    rest += p->literal + kShortField;
  }
  op.room = rest;
}

// An if or with whose branches are each nothing or one literal.
bool LiteralChoice(const Op& op) {
  auto literal = [](const std::vector<Op>& ops) {
    return ops.empty() || (ops.size() == 1 && ops[0].kind == Op::Kind::kText);
  };
  return (op.kind == Op::Kind::kIf || op.kind == Op::Kind::kWith) && literal(op.body) &&
         literal(op.else_body);
}

// Appends the literal `text` to a branch of a LiteralChoice (its literal already padded).
void AppendLiteral(std::vector<Op>& branch, const Op& text) {
  if (branch.empty()) {
    branch.push_back(Op{});
    branch[0].kind = Op::Kind::kText;
    branch[0].line = text.line;
  } else {
    branch[0].text.resize(branch[0].length);
  }
  branch[0].text += text.text;
  Pad(branch[0]);
}

// A literal after an if or with whose branches are literals joins each branch: one
// operation less to run, and the branch taken is still one literal.
void JoinBranches(std::vector<Op>& ops) {
  std::vector<Op> joined;
  joined.reserve(ops.size());
  for (Op& op : ops) {
    if (op.kind == Op::Kind::kText && !joined.empty() && LiteralChoice(joined.back())) {
      AppendLiteral(joined.back().body, op);
      AppendLiteral(joined.back().else_body, op);
      continue;
    }
    joined.push_back(std::move(op));
  }
  ops = std::move(joined);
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
      run->pieces.push_back(MakePiece(op, static_cast<std::uint32_t>(run->text.size()),
                                      run->pieces.empty() ? nullptr : &run->pieces.back()));
    }
  }
  // A run without fields is literal text.
  for (Op& op : fused) {
    if (op.kind == Op::Kind::kRun && op.pieces.empty()) op.kind = Op::Kind::kText;
  }
  JoinBranches(fused);
  for (Op& op : fused) {
    if (op.kind == Op::Kind::kRun || op.kind == Op::Kind::kText) Pad(op);
  }
  ops = std::move(fused);
}

}  // namespace platform::tmpl::detail

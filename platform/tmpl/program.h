#pragma once
// A template compiled for one starting context: literal spans and slots whose escapers were
// fixed at load time. Internal to platform/tmpl.

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "platform/tmpl/context.h"
#include "platform/tmpl/escape.h"
#include "platform/tmpl/output.h"
#include "platform/tmpl/parse.h"

namespace platform::tmpl::detail {

struct Compiled;

// A field chain read in short when it is dot or a variable with at most one field: the
// variable's slot (-1 for dot) and the field (null for none). `shortcut` is false for other
// chains, which go the longer way through `path`.
struct QuickPath {
  const Arg* path = nullptr;  // the chain, owned by the tree
  bool shortcut = false;
  int slot = -1;
  const FieldName* field = nullptr;

  static QuickPath Of(const Arg& a);
};

// A field written into a run's text (see Op::Kind::kRun).
struct Piece {
  // Where the value comes from: a field of dot or of a variable (read at its remembered
  // position), such a field of the base of the piece before (which is not read again), dot
  // or a variable itself, or a longer chain (QuickPath's longer way).
  enum class Source : std::uint8_t { kField, kSameBase, kBase, kLong };
  std::uint32_t at = 0;  // offset in the run's text where the field goes
  int line = 0;          // for errors of the field's lookup
  QuickPath value;
  Escaper escaper;
  Source source = Source::kLong;
  // How a text value is written, decided from the escaper at load time: bit f (f its
  // Value::TextFacts) of `as_is` is set when such a text is copied as it is, of `kept` when its
  // kept escaped form is copied; when neither, the escapers write it.
  std::uint32_t as_is = 0, kept = 0;
  std::uint32_t literal = 0;  // the length of the literal before it (from the piece before)
  // The room the rest of the run needs after this piece when its fields are short (see
  // kShortField): checked again only after a field that was not.
  std::uint32_t rest = 0;
};

// A call of a registered function planned at load time: each argument a plain field chain, a
// literal or len of a field chain, evaluated at render time straight into the values the
// function receives, without the general pipeline.
struct CallPlan {
  struct Argument {
    enum class Kind : std::uint8_t { kPath, kLiteral, kLen };
    Kind kind = Kind::kPath;
    QuickPath path;                  // kPath, kLen
    const Value* literal = nullptr;  // kLiteral, owned by the tree
  };
  const Arg* fn = nullptr;  // the function, with its name for errors
  std::vector<Argument> args;
};
inline constexpr std::size_t kMaxPlannedArgs = 4;

struct Op {
  // kRun: literal text with plain fields written into it, from literals and outputs that
  // followed each other; rendered with one copy into room reserved for all of it.
  enum class Kind : std::uint8_t { kText, kOutput, kRun, kExec, kIf, kRange, kWith, kCall, kEmbed };
  Kind kind = Kind::kText;
  int line = 0;
  // kText: the literal as written out; kRun: its literals. Once compiled, kPad zero bytes
  // follow them, so that a literal may be copied in whole blocks that read past its end.
  std::string text;
  std::size_t length = 0;     // kText, kRun: the length of the literals in `text`
  std::vector<Piece> pieces;  // kRun: its fields, in order
  // kRun: the room the whole run needs when its fields are short (see kShortField), checked
  // once before it is written.
  std::size_t room = 0;
  std::unique_ptr<CallPlan> call;    // kOutput, kIf, kWith: the pipeline as a planned call
  const Pipeline* pipe = nullptr;    // owned by the tree
  const Arg* path = nullptr;         // a pipeline that is a plain ".a.b" / "$x.a", no calls
  Escaper escaper;                   // kOutput
  std::vector<Op> body, else_body;   // kIf / kRange / kWith
  const Compiled* callee = nullptr;  // kCall; null when the template does not exist
  std::string callee_name;           // kCall
};

struct Compiled {
  const Tree* tree = nullptr;
  std::vector<Op> ops;
  Context end;
  // The longest output a render from this template has made so far: room for it is reserved
  // up front. Only grows, so after the first renders it is only read.
  mutable std::atomic<std::size_t> longest{0};
};

// The most fields one run holds.
inline constexpr std::size_t kMaxPieces = 24;

// A run checks the output's room once, for its literals, kPad and this many bytes per field;
// a field this long or shorter is then copied without a check of its own, a longer one (or one
// the escapers write) checks for itself and for the rest of the run. A render reserves
// kRunSlack bytes beyond its longest output so that, once warm, these checks never grow it.
inline constexpr std::size_t kShortField = Output::kShortCopy;
inline constexpr std::size_t kRunSlack = kMaxPieces * kShortField;

// Merges, in `ops` and the bodies in them, each stretch of literal text and outputs of plain
// field chains that need no work but a copy in the common case (HTML text, quoted attribute
// values, URL paths) into one kRun; puts a literal that follows an if or with whose branches
// are literals into both branches; then pads the literals of every kText and kRun.
void FuseRuns(std::vector<Op>& ops);

// Plans, in `ops` and the bodies in them, the pipelines of outputs, ifs and withs that are one
// call of a registered function with arguments that a CallPlan holds.
void PlanCalls(std::vector<Op>& ops);

// Compiles trees per starting context, caching each (name, context) once.
class Compiler {
 public:
  explicit Compiler(const std::map<std::string, Tree, std::less<>>& trees) : trees_(trees) {}

  // The template `name` compiled for starting context `start`; errors name template and line,
  // or "template: NAME: template calls nested deeper than 100 levels" for calls that compile
  // one inside another past that depth.
  platform::error::Result<const Compiled*> Get(const std::string& name, const Context& start);

 private:
  platform::error::Result<Context> List(const Tree& tree, const std::vector<Node>& nodes, Context c,
                                        std::vector<Op>& out);
  // One node in context `c`, appended to `out`; returns the context after it.
  platform::error::Result<Context> One(const Tree& tree, const Node& node, Context c,
                                       std::vector<Op>& out);
  // One per kind of node: literal text, an action, a {{template}} call, if/with, range.
  platform::error::Result<Context> Text(const Tree& tree, const Node& node, Context c,
                                        std::vector<Op>& out);
  platform::error::Result<Context> Action(const Tree& tree, const Node& node, Context c,
                                          std::vector<Op>& out);
  platform::error::Result<Context> Call(const Tree& tree, const Node& node, Context c,
                                        std::vector<Op>& out);
  platform::error::Result<Context> Branch(const Tree& tree, const Node& node, Context c,
                                          std::vector<Op>& out);
  platform::error::Result<Context> Range(const Tree& tree, const Node& node, Context c,
                                         std::vector<Op>& out);
  // The operation of an if, with or range, before its bodies are compiled.
  platform::error::Result<Op> Control(const Tree& tree, const Node& node, const Context& c);

  const std::map<std::string, Tree, std::less<>>& trees_;
  std::vector<std::pair<std::pair<std::string, Context>, std::unique_ptr<Compiled>>> cache_;
  // Templates being compiled, one inside another's call; at most kMaxCallNesting.
  static constexpr int kMaxCallNesting = 100;
  int calls_ = 0;
};

}  // namespace platform::tmpl::detail

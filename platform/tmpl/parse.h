#pragma once
// The syntax tree of one template and the parser that builds it from template text.
// Internal to platform/tmpl.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/tmpl/engine.h"
#include "platform/tmpl/value.h"

namespace platform::tmpl::detail {

enum class Builtin : std::uint8_t {
  kNone,
  kAnd,
  kOr,
  kNot,
  kLen,
  kIndex,
  kEq,
  kNe,
  kLt,
  kLe,
  kGt,
  kGe,
  kPrint,
  kPrintf,
  kEmbed
};

struct Pipeline;

// A field name in a chain, with the position where it was last found in a record. Records of
// one list share their field order, so the next lookup usually hits at once. The hint is read
// and written with relaxed atomics: renders on several threads may update it.
struct FieldName {
  std::string name;
  mutable std::uint32_t hint = 0;
};

// One operand of a command.
struct Arg {
  enum class Kind : std::uint8_t { kDot, kVar, kLiteral, kFunc, kPipe };
  Kind kind = Kind::kDot;
  std::vector<FieldName> fields;       // field chain after the operand (".a.b")
  int slot = 0;                        // kVar: the variable's slot in the frame
  Value literal;                       // kLiteral
  std::string name;                    // kFunc: the function's name; kVar: "$x"
  Builtin builtin = Builtin::kNone;    // kFunc: a built-in, or kNone for a registered function
  const Function* function = nullptr;  // kFunc registered: owned by the engine
  std::shared_ptr<Pipeline> pipe;      // kPipe
};

struct Command {
  std::vector<Arg> args;
};

struct Pipeline {
  std::vector<int> decl;  // slots declared or assigned by "$x :=" / "$i, $v :=" / "$x ="
  bool assign = false;    // "=" rather than ":="
  std::vector<Command> cmds;
};

struct Node {
  enum class Kind : std::uint8_t { kText, kAction, kIf, kRange, kWith, kTemplate };
  Kind kind = Kind::kText;
  int line = 1;
  std::string text;  // kText: the literal; kTemplate: the called template's name
  bool has_pipe = false;
  Pipeline pipe;
  std::vector<Node> body, else_body;
};

struct Tree {
  std::string name;
  std::vector<Node> root;
  int slots = 1;  // slot 0 is "$"
};

// Resolves a function name used in a template: the engine's registered functions.
using FunctionLookup = std::function<const Function*(std::string_view name)>;

// Parses template text. Errors read "template: NAME:LINE: message".
platform::error::Result<Tree> Parse(std::string_view name, std::string_view text,
                                    const FunctionLookup& lookup);

}  // namespace platform::tmpl::detail

/*
 * Turns template source into a tree of nodes, stopping at the first error, which carries the
 * template's name and a line. Split first cuts the whole source into items; ParseList then walks
 * them through the shared position pos_, lexing one action at a time and handing its tokens to
 * ParsePipeline and ParseOperand. For {{if}}, {{range}} and {{with}}, ParseControl and ParseList
 * call each other, the inner list reporting which keyword stopped it. Variables become slot
 * numbers and function names are resolved during this walk, so a name must be declared or
 * registered before the action using it is parsed.
 */
#include "platform/tmpl/parse.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace platform::tmpl::detail {

namespace {

using platform::error::Error;
using platform::error::Fail;
using platform::error::Result;

// The blanks that trim markers remove and that separate tokens. Others, such as a form feed, stay
// in text and are an unexpected character in an action.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
// ASCII only, and a leading digit is not ruled out here: after "." or "$" it is part of the name,
// so ".0" is the field "0".
bool IsIdent(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A piece of template source: literal text or the inside of one {{ }} action.
struct Item {
  bool action = false;
  // Used within Split alone: an item marked so is dropped before it reaches items_.
  bool comment = false;
  // Counted from 1: where the text begins before trimming, or where the action's "{{" stands.
  int line = 1;
  // Text after trimming; for an action, what is between the braces without its trim markers,
  // though blanks may remain around it.
  std::string text;
};

// A field chain belongs to the token it touches, because blanks matter: "$x.A" is one operand, "$x
// .A" is two. Once lexed, that difference could not be recovered.
struct Token {
  enum class Kind {
    kField,
    kVar,
    kIdent,
    kString,
    kInt,
    kLParen,
    kRParen,
    kPipe,
    kDeclare,
    kAssign,
    kComma
  };
  Kind kind;
  std::string text;                 // identifier, variable name, string value
  std::vector<std::string> fields;  // kField / kVar / kRParen: the field chain that follows
  // Set for kInt; 0 for the other kinds.
  std::int64_t number = 0;
};

// Good for one Run: the items, position, scopes and slot counter are not reset. It holds views of
// the name and source and a reference to the lookup, so all three must outlive it.
class Parser {
 public:
  Parser(std::string_view name, std::string_view text, const FunctionLookup& lookup)
      : name_(name), src_(text), lookup_(lookup) {}

  Result<Tree> Run() {
    if (auto st = Split(); !st) return Fail(st.error());
    Tree tree;
    tree.name = std::string(name_);
    // The outermost frame is never popped during the parse; "$" takes slot 0 there, which is why
    // next_slot_ starts at 1.
    scopes_.push_back({{"$", 0}});
    std::string end;
    auto root = ParseList(tree.root, end);
    if (!root) return Fail(root.error());
    // At the top level no control is open, so an {{end}} or {{else}} that stops the list has
    // nothing to close. ParseList has already stepped past it, hence pos_ - 1.
    if (!end.empty()) return Fail(Err(items_[pos_ - 1].line, "unexpected {{" + end + "}}"));
    // Slot numbers are not reused, so the next free one is also the count: "$" and two
    // declarations give 3.
    tree.slots = next_slot_;
    return tree;
  }

 private:
  Error Err(int line, const std::string& msg) const {
    return Error("template: " + std::string(name_) + ":" + std::to_string(line) + ": " + msg);
  }

  // Line of a position; positions are asked in increasing order, so count on from the last.
  int LineAt(std::size_t pos) {
    // Going back restarts the count from the top, so a smaller position costs time but still gets
    // the right line.
    if (pos < line_pos_) {
      line_pos_ = 0;
      line_ = 1;
    }
    line_ += static_cast<int>(std::count(src_.begin() + line_pos_, src_.begin() + pos, '\n'));
    line_pos_ = pos;
    return line_;
  }
  // line_ is the line on which line_pos_ stands; the two change together.
  std::size_t line_pos_ = 0;
  int line_ = 1;

  // Cuts the source into text and action items, applying the {{- and -}} trim markers.
  platform::error::Status Split() {
    std::size_t i = 0;
    bool trim_next = false;
    // The position may equal the size when the source ends in "}}"; the search then finds nothing,
    // the text is empty and the loop breaks.
    while (i <= src_.size()) {
      std::size_t open = src_.find("{{", i);
      std::string text(
          src_.substr(i, open == std::string_view::npos ? std::string_view::npos : open - i));
      if (trim_next) {
        text.erase(0, std::find_if_not(text.begin(), text.end(), IsSpace) - text.begin());
      }
      // The marker needs a blank after its "-", so that "{{-3}}" stays the number -3 while "{{-
      // 3}}" trims the text before it.
      bool trim_left = open != std::string_view::npos && open + 3 < src_.size() &&
                       src_[open + 2] == '-' && IsSpace(src_[open + 3]);
      if (trim_left) {
        while (!text.empty() && IsSpace(text.back())) text.pop_back();
      }
      // Text that is empty, or became so by trimming, makes no item.
      if (!text.empty()) AddText(std::move(text), LineAt(i));
      if (open == std::string_view::npos) break;
      // Skips "{{", and with a marker also "-" and its blank. The check above proved that both are
      // there.
      std::size_t start = open + 2 + (trim_left ? 2 : 0);
      auto close = FindClose(start);
      if (!close) return Fail(Err(LineAt(open), close.error().Text()));
      std::size_t end = *close;  // index of "}}"
      // In "{{x -}}" the "}}" is at 5, "-" at 4 and a blank at 3, so the inside is "x ". The last
      // condition stops one blank from serving both markers: in "{{- -}}" start is 4 and so is the
      // second "-", which remains in the action for Lex to refuse.
      bool trim_right =
          end >= 2 && src_[end - 1] == '-' && IsSpace(src_[end - 2]) && end - 1 > start;
      std::string_view inner = src_.substr(start, (trim_right ? end - 1 : end) - start);
      Item item{true, false, LineAt(open), std::string(inner)};
      std::string_view t = inner;
      while (!t.empty() && IsSpace(t.front())) t.remove_prefix(1);
      while (!t.empty() && IsSpace(t.back())) t.remove_suffix(1);
      if (t.starts_with("/*")) {
        if (!t.ends_with("*/") || t.size() < 4) return Fail(Err(item.line, "unclosed comment"));
        item.comment = true;
      }
      // A comment's item is dropped, but its trim markers still work on the texts around it.
      if (!item.comment) items_.push_back(std::move(item));
      trim_next = trim_right;
      i = end + 2;
    }
    return {};
  }

  void AddText(std::string text, int line) {
    // Comments vanish, so two texts may meet; keep them as one literal.
    if (!items_.empty() && !items_.back().action) {
      items_.back().text += text;
    } else {
      items_.push_back(Item{false, false, line, std::move(text)});
    }
  }

  // Finds the "}}" that ends an action whose inside starts at `i`, passing over quoted strings and
  // comments, where "}}" is plain content. Must agree with LexString on where a string ends, or an
  // action would be cut in the wrong place.
  Result<std::size_t> FindClose(std::size_t i) const {
    char quote = 0;
    for (; i + 1 < src_.size() || (quote == 0 && i < src_.size()); ++i) {
      char c = src_[i];
      if (quote) {
        // Only double-quoted strings have escapes, so the byte after the backslash can't close
        // them. In backquotes a backslash is an ordinary character.
        if (c == '\\' && quote == '"') {
          ++i;
        } else if (c == quote) {
          quote = 0;
        }
        continue;
      }
      if (c == '/' && i + 1 < src_.size() && src_[i + 1] == '*') {
        std::size_t e = src_.find("*/", i + 2);
        if (e == std::string_view::npos) return Fail(std::string("unclosed comment"));
        // Stands on the comment's final "/"; the loop's own step then moves past it.
        i = e + 1;
        continue;
      }
      // Single quotes are followed too, though Lex refuses them: "{{'}}'}}" is thus cut whole and
      // gets the message about character literals.
      if (c == '"' || c == '`' || c == '\'') {
        quote = c;
      } else if (c == '}' && i + 1 < src_.size() && src_[i + 1] == '}') {
        return i;
      }
    }
    return Fail(std::string(quote ? "unterminated quoted string" : "unclosed action"));
  }

  // ---- actions -------------------------------------------------------------------------

  Result<std::vector<Token>> Lex(const Item& item) const {
    std::vector<Token> out;
    std::string_view s = item.text;
    std::size_t i = 0;
    // Takes a run of ".name" parts that follow without a blank, advancing `i`: ".A.B" gives A and
    // B. A "." with no name after it is left alone.
    auto fields = [&](std::vector<std::string>& into) {
      while (i < s.size() && s[i] == '.' && i + 1 < s.size() && IsIdent(s[i + 1])) {
        std::size_t b = ++i;
        while (i < s.size() && IsIdent(s[i])) ++i;
        into.emplace_back(s.substr(b, i - b));
      }
    };
    while (i < s.size()) {
      char c = s[i];
      if (IsSpace(c)) {
        ++i;
      } else if (c == '.') {
        // An empty chain means the dot itself.
        Token t{Token::Kind::kField, {}, {}, 0};
        if (i + 1 < s.size() && IsIdent(s[i + 1])) {
          fields(t.fields);
        } else {
          ++i;
        }
        out.push_back(std::move(t));
      } else if (c == '$') {
        std::size_t b = i++;
        while (i < s.size() && IsIdent(s[i])) ++i;
        // The "$" stays in the name, so "$" alone is the root variable that Run declares.
        Token t{Token::Kind::kVar, std::string(s.substr(b, i - b)), {}, 0};
        fields(t.fields);
        out.push_back(std::move(t));
      } else if (c == '"' || c == '`') {
        auto str = LexString(s, i);
        if (!str) return Fail(Err(item.line, str.error().Text()));
        out.push_back(Token{Token::Kind::kString, std::move(*str), {}, 0});
      } else if (c == '\'') {
        return Fail(Err(item.line, "character literals are not supported"));
      } else if ((c >= '0' && c <= '9') ||
                 (c == '-' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9')) {
        std::int64_t n = 0;
        auto [p, ec] = std::from_chars(s.data() + i, s.data() + s.size(), n);
        // Refuses a number beyond 64 bits and one that runs into a name, such as "12ab".
        if (ec != std::errc() || (p != s.data() + s.size() && IsIdent(*p))) {
          return Fail(Err(item.line, "bad number syntax"));
        }
        i = static_cast<std::size_t>(p - s.data());
        out.push_back(Token{Token::Kind::kInt, {}, {}, n});
      } else if (IsIdent(c)) {
        std::size_t b = i;
        while (i < s.size() && IsIdent(s[i])) ++i;
        out.push_back(Token{Token::Kind::kIdent, std::string(s.substr(b, i - b)), {}, 0});
      } else if (c == '(') {
        ++i;
        out.push_back(Token{Token::Kind::kLParen, {}, {}, 0});
      } else if (c == ')') {
        ++i;
        // A chain after ")" applies to the result of the parentheses, as in "(f .X).Name", so it
        // travels on the closing token.
        Token t{Token::Kind::kRParen, {}, {}, 0};
        fields(t.fields);
        out.push_back(std::move(t));
      } else if (c == '|') {
        ++i;
        out.push_back(Token{Token::Kind::kPipe, {}, {}, 0});
      } else if (c == ',') {
        ++i;
        out.push_back(Token{Token::Kind::kComma, {}, {}, 0});
      } else if (c == ':' && i + 1 < s.size() && s[i + 1] == '=') {
        i += 2;
        out.push_back(Token{Token::Kind::kDeclare, {}, {}, 0});
      } else if (c == '=') {
        ++i;
        out.push_back(Token{Token::Kind::kAssign, {}, {}, 0});
      } else {
        return Fail(Err(item.line, std::string("unexpected character ") +
                                       platform::error::Quote(std::string(1, c))));
      }
    }
    return out;
  }

  // Expects `i` on the opening quote and leaves it just after the closing one. The errors carry no
  // line; Lex adds it.
  static Result<std::string> LexString(std::string_view s, std::size_t& i) {
    char q = s[i++];
    std::string out;
    while (i < s.size() && s[i] != q) {
      char c = s[i++];
      if (c == '\\' && q == '"') {
        if (i >= s.size()) break;
        char e = s[i++];
        switch (e) {
          case 'n':
            out += '\n';
            break;
          case 't':
            out += '\t';
            break;
          case 'r':
            out += '\r';
            break;
          case '\\':
            out += '\\';
            break;
          case '"':
            out += '"';
            break;
          default:
            return Fail(std::string("unknown escape sequence in string"));
        }
      } else {
        out += c;
      }
    }
    if (i >= s.size()) return Fail(std::string("unterminated quoted string"));
    ++i;
    return out;
  }

  // ---- variables -------------------------------------------------------------------------

  std::vector<std::vector<std::pair<std::string, int>>> scopes_;
  int next_slot_ = 1;

  // Adds the name to the innermost frame with a fresh slot, even if it exists: after a second "$x
  // :=" the older slot remains, but lookups find the newer.
  int Declare(const std::string& var) {
    scopes_.back().emplace_back(var, next_slot_);
    return next_slot_++;
  }
  // Searches from the innermost frame outwards and from the latest declaration back, so a
  // redeclared name hides the earlier one. Returns -1 for an unknown name.
  int LookupVar(const std::string& var) const {
    for (auto s = scopes_.rbegin(); s != scopes_.rend(); ++s) {
      for (auto v = s->rbegin(); v != s->rend(); ++v) {
        if (v->first == var) return v->second;
      }
    }
    return -1;
  }

  // ---- pipelines -------------------------------------------------------------------------

  struct Cursor {
    const std::vector<Token>& toks;
    std::size_t i = 0;
    bool done() const { return i >= toks.size(); }
    const Token& peek() const { return toks[i]; }
  };

  // Parses "[decl] cmd | cmd ..." from the cursor; `max_decl` is 2 in range, 1 elsewhere.
  Result<Pipeline> ParsePipeline(Cursor& c, int line, int max_decl, bool nested) {
    Pipeline p;
    // Declaration: $x := / $x = / $i, $v :=
    std::size_t save = c.i;
    std::vector<std::string> vars;
    // Reads variables ahead without knowing yet whether they are declared or just used. One with
    // fields, like "$x.A", can't be a target and stops the reading.
    while (!c.done() && c.peek().kind == Token::Kind::kVar && c.peek().fields.empty()) {
      vars.push_back(c.peek().text);
      ++c.i;
      if (!c.done() && c.peek().kind == Token::Kind::kComma && (int)vars.size() < max_decl) {
        ++c.i;
        continue;
      }
      break;
    }
    if (!vars.empty() && !c.done() &&
        (c.peek().kind == Token::Kind::kDeclare || c.peek().kind == Token::Kind::kAssign)) {
      p.assign = c.peek().kind == Token::Kind::kAssign;
      ++c.i;
      if (p.assign) {
        if (vars.size() != 1) return Fail(Err(line, "only one variable may be assigned"));
        int slot = LookupVar(vars[0]);
        if (slot < 0) return Fail(Err(line, "undefined variable " + vars[0]));
        p.decl.push_back(slot);
      } else {
        // The caller declares these after the pipeline is parsed, so in "$x := $x" the right side
        // still means the older $x. An assignment needs no such delay: its slot exists already.
        pending_decl_ = vars;
      }
    } else {
      // No ":=" or "=" followed, so the variables were operands, as in "{{$x}}"; they are read
      // again as such.
      c.i = save;
    }
    for (;;) {
      Command cmd;
      while (!c.done() && c.peek().kind != Token::Kind::kPipe &&
             c.peek().kind != Token::Kind::kRParen) {
        auto arg = ParseOperand(c, line);
        if (!arg) return Fail(arg.error());
        cmd.args.push_back(std::move(*arg));
      }
      // Catches an empty pipeline as well as a missing stage, as in "x |" or "x | | y".
      if (cmd.args.empty()) return Fail(Err(line, "missing value for command"));
      if (cmd.args.size() > 1 && cmd.args[0].kind != Arg::Kind::kFunc) {
        return Fail(Err(line, "can't give argument to non-function"));
      }
      // A later stage takes part in a pipeline as a function call; a plain value such as "x | .A"
      // has no use for what comes before it.
      if (!p.cmds.empty() && cmd.args[0].kind != Arg::Kind::kFunc) {
        return Fail(Err(line, "non-function in pipeline stage"));
      }
      p.cmds.push_back(std::move(cmd));
      if (c.done() || c.peek().kind == Token::Kind::kRParen) break;
      ++c.i;  // '|'
    }
    // The loop leaves tokens over only at a ")". In a nested pipeline that one is left for
    // ParseOperand, which checks and consumes it; here nothing opened it.
    if (!nested && !c.done()) return Fail(Err(line, "unexpected \")\""));
    return p;
  }

  static std::vector<FieldName> Fields(const std::vector<std::string>& names) {
    std::vector<FieldName> out;
    out.reserve(names.size());
    for (const auto& n : names) out.push_back(FieldName{n, 0});
    return out;
  }

  // Reads one operand; the caller makes sure that a token is left. Parentheses come back here
  // through ParsePipeline, and the guard below bounds that recursion.
  Result<Arg> ParseOperand(Cursor& c, int line) {
    const Token& t = c.toks[c.i++];
    Arg a;
    switch (t.kind) {
      case Token::Kind::kField:
        a.kind = Arg::Kind::kDot;
        a.fields = Fields(t.fields);
        return a;
      case Token::Kind::kVar: {
        a.kind = Arg::Kind::kVar;
        a.name = t.text;
        a.slot = LookupVar(t.text);
        if (a.slot < 0) return Fail(Err(line, "undefined variable " + t.text));
        a.fields = Fields(t.fields);
        return a;
      }
      case Token::Kind::kString:
        a.kind = Arg::Kind::kLiteral;
        a.literal = Value(t.text);
        return a;
      case Token::Kind::kInt:
        a.kind = Arg::Kind::kLiteral;
        a.literal = Value(t.number);
        return a;
      case Token::Kind::kIdent:
        return Ident(t.text, line);
      case Token::Kind::kLParen: {
        Nesting nesting(*this);
        if (!nesting.ok()) return Fail(Err(line, nesting.Refusal()));
        auto sub = ParsePipeline(c, line, 0, true);
        if (!sub) return Fail(sub.error());
        if (c.done() || c.peek().kind != Token::Kind::kRParen) {
          return Fail(Err(line, "unclosed left paren"));
        }
        a.kind = Arg::Kind::kPipe;
        // The token under the cursor is the closing parenthesis, which carries the chain.
        a.fields = Fields(c.peek().fields);
        ++c.i;
        a.pipe = std::make_shared<Pipeline>(std::move(*sub));
        return a;
      }
      // A comma, ":=" or "=" out of place ends here, as in "{{.A := 1}}".
      default:
        return Fail(Err(line, "unexpected token in operand"));
    }
  }

  Result<Arg> Ident(const std::string& id, int line) const {
    Arg a;
    // These words and nil are settled before the lookup, so a registered function can't replace
    // them.
    if (id == "true" || id == "false") {
      a.kind = Arg::Kind::kLiteral;
      a.literal = Value(id == "true");
      return a;
    }
    if (id == "nil") {
      // The literal is left as a default-made Value.
      a.kind = Arg::Kind::kLiteral;
      return a;
    }
    static const std::map<std::string, Builtin, std::less<>> kBuiltins = {
        {"and", Builtin::kAnd},       {"or", Builtin::kOr},       {"not", Builtin::kNot},
        {"len", Builtin::kLen},       {"index", Builtin::kIndex}, {"eq", Builtin::kEq},
        {"ne", Builtin::kNe},         {"lt", Builtin::kLt},       {"le", Builtin::kLe},
        {"gt", Builtin::kGt},         {"ge", Builtin::kGe},       {"print", Builtin::kPrint},
        {"printf", Builtin::kPrintf}, {"embed", Builtin::kEmbed}};
    a.kind = Arg::Kind::kFunc;
    a.name = id;
    // Registered functions win over built-ins of the same name (except embed).
    if (id != "embed") a.function = lookup_(id);
    if (!a.function) {
      // Reached for "embed" and for names the lookup doesn't know. A misspelt function therefore
      // fails at parse time, not during a render.
      auto it = kBuiltins.find(id);
      if (it == kBuiltins.end()) return Fail(Err(line, "function \"" + id + "\" not defined"));
      a.builtin = it->second;
    }
    return a;
  }

  // ---- nesting -----------------------------------------------------------------------------

  // Parsing, escaping, compiling and rendering all walk the tree recursively, and renders run
  // on small coroutine stacks: a template nested deeper than any page needs is refused here,
  // rather than overflowing a stack at load or at render time.
  static constexpr int kMaxNesting = 100;
  // Levels open now, parentheses and controls together: 60 controls around 41 parentheses make 101
  // and are refused, while 100 pass. Neighbours don't add up, since each level is given back when
  // it closes.
  int nesting_ = 0;

  // One level of parentheses or of {{if}}/{{range}}/{{with}} (an {{else if}} counts too).
  class Nesting {
   public:
    // Counts the level even when it is one too many, so ok() must be asked before going deeper.
    // The destructor takes it back on every return path.
    explicit Nesting(Parser& p) : p_(p) { ++p_.nesting_; }
    ~Nesting() { --p_.nesting_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    bool ok() const { return p_.nesting_ <= kMaxNesting; }
    static std::string Refusal() {
      return "nested deeper than " + std::to_string(kMaxNesting) + " levels";
    }

   private:
    Parser& p_;
  };

  // ---- control structure -----------------------------------------------------------------

  std::size_t pos_ = 0;
  // Complete before ParseList starts and unchanged after, so a reference to an item stays valid
  // through the recursion.
  std::vector<Item> items_;
  std::vector<std::string> pending_decl_;

  // Parses nodes until {{end}} / {{else ...}}; `end` receives the keyword that stopped it
  // ("end", "else", "else if ...") or stays empty at the end of input.
  platform::error::Status ParseList(std::vector<Node>& into, std::string& end) {
    while (pos_ < items_.size()) {
      // Steps past the item at once, so after a stop pos_ - 1 is the item with the stopping
      // keyword.
      const Item& item = items_[pos_++];
      if (!item.action) {
        into.push_back(Node{Node::Kind::kText, item.line, item.text, false, {}, {}, {}});
        continue;
      }
      auto toks = Lex(item);
      if (!toks) return Fail(toks.error());
      if (toks->empty()) return Fail(Err(item.line, "missing value for command"));
      const Token& first = toks->front();
      // Only a leading identifier can be a keyword; a quoted "end" is an ordinary value.
      std::string kw = first.kind == Token::Kind::kIdent ? first.text : "";
      if (kw == "end" || kw == "else") {
        if (kw == "end" && toks->size() != 1) return Fail(Err(item.line, "unexpected in end"));
        end = kw;
        // Kept for ParseControl, which alone knows whether what follows {{else}} fits its own
        // keyword. It must take them before parsing another list, which overwrites them.
        else_rest_.assign(toks->begin() + 1, toks->end());
        return {};
      }
      // Named here so that they get a clear message instead of a complaint about an undefined
      // function.
      if (kw == "define" || kw == "block" || kw == "break" || kw == "continue") {
        return Fail(Err(item.line, "{{" + kw + "}} is not supported"));
      }
      Node node;
      node.line = item.line;
      if (kw == "if" || kw == "range" || kw == "with") {
        std::vector<Token> rest(toks->begin() + 1, toks->end());
        auto st = ParseControl(node, kw, rest, item.line);
        if (!st) return st;
      } else if (kw == "template") {
        node.kind = Node::Kind::kTemplate;
        // The name must be a literal string, so the called template is known without running
        // anything. Tokens after it, if any, are the pipeline for its data.
        if (toks->size() < 2 || (*toks)[1].kind != Token::Kind::kString) {
          return Fail(Err(item.line, "template call needs a quoted name"));
        }
        node.text = (*toks)[1].text;
        if (toks->size() > 2) {
          Cursor c{*toks, 2};
          auto p = ParsePipeline(c, item.line, 0, false);
          if (!p) return Fail(p.error());
          node.has_pipe = true;
          node.pipe = std::move(*p);
        }
      } else {
        node.kind = Node::Kind::kAction;
        Cursor c{*toks, 0};
        auto p = ParsePipeline(c, item.line, 1, false);
        if (!p) return Fail(p.error());
        node.has_pipe = true;
        node.pipe = std::move(*p);
        // The names join the frame of the enclosing control, so they last until its {{end}}, or to
        // the end of the template at the top level.
        for (auto& v : pending_decl_) node.pipe.decl.push_back(Declare(v));
        pending_decl_.clear();
      }
      into.push_back(std::move(node));
    }
    return {};
  }

  std::vector<Token> else_rest_;

  // Parses one {{if}}, {{range}} or {{with}}, whose tokens after the keyword are `toks`, through
  // its matching {{end}}. On success pos_ is past that {{end}} and the scope stack is as before.
  platform::error::Status ParseControl(Node& node, const std::string& kw,
                                       const std::vector<Token>& toks, int line) {
    node.kind = kw == "if"      ? Node::Kind::kIf
                : kw == "range" ? Node::Kind::kRange
                                : Node::Kind::kWith;
    if (toks.empty()) return Fail(Err(line, "missing value for " + kw));
    Nesting nesting(*this);
    if (!nesting.ok()) return Fail(Err(line, nesting.Refusal()));
    // Opened before the pipeline, so that variables declared there, like $i and $v of a range, are
    // known in the body and gone after {{end}}. The error returns leave it open, since they end
    // the whole parse.
    scopes_.emplace_back();
    Cursor c{toks, 0};
    auto p = ParsePipeline(c, line, kw == "range" ? 2 : 1, false);
    if (!p) return Fail(p.error());
    node.has_pipe = true;
    node.pipe = std::move(*p);
    for (auto& v : pending_decl_) node.pipe.decl.push_back(Declare(v));
    pending_decl_.clear();
    std::string end;
    if (auto st = ParseList(node.body, end); !st) return st;
    // ParseList leaves `end` empty only when the items ran out.
    if (end.empty()) return Fail(Err(line, "unexpected EOF: {{" + kw + "}} has no {{end}}"));
    if (end == "else") {
      std::vector<Token> rest = std::move(else_rest_);
      if (!rest.empty()) {
        // {{else if ...}} / {{else with ...}}: a nested control that shares our {{end}}.
        if (rest[0].kind != Token::Kind::kIdent || rest[0].text != kw || kw == "range") {
          return Fail(Err(line, "unexpected tokens after else"));
        }
        Node inner;
        inner.line = items_[pos_ - 1].line;
        std::vector<Token> inner_toks(rest.begin() + 1, rest.end());
        // The inner control consumes the one {{end}} they share, so this level must not look for
        // another. It runs with this level still counted: an {{if}} with 99 {{else if}} reaches
        // the limit of 100.
        if (auto st = ParseControl(inner, kw, inner_toks, inner.line); !st) return st;
        node.else_body.push_back(std::move(inner));
        scopes_.pop_back();
        return {};
      }
      end.clear();
      if (auto st = ParseList(node.else_body, end); !st) return st;
      // Refuses a second {{else}} as well as the end of the items.
      if (end != "end") {
        return Fail(Err(line, "unexpected EOF: {{" + kw + "}} has no {{end}}"));
      }
    }
    scopes_.pop_back();
    return {};
  }

  std::string_view name_;
  std::string_view src_;
  const FunctionLookup& lookup_;
};

}  // namespace

// The Parser lives for this one expression, so its views of `name` and `text` can't outlast the
// arguments; the tree gets its own copies of the strings.
Result<Tree> Parse(std::string_view name, std::string_view text, const FunctionLookup& lookup) {
  return Parser(name, text, lookup).Run();
}

}  // namespace platform::tmpl::detail

/*
 * Evaluates the template language's built-in functions, field access and truth tests over Value
 * pointers. CallBuiltin checks the argument count, hands the work to the helpers here and returns
 * a pointer: to an existing value, to a shared constant, or to a new value kept in the render's
 * arena. Lookups are lenient with null and with missing map keys, which give null, but a missing
 * record field is an error. Sprintf differs from the rest in that it reports mistakes inside its
 * output instead of failing.
 */
#include "platform/tmpl/builtins.h"

#include <algorithm>
#include <charconv>

namespace platform::tmpl::detail {

namespace {

using platform::error::Fail;
using platform::error::Result;
using K = Value::Kind;

bool IsText(const Value& v) {
  return v.kind() == K::kString || v.kind() == K::kHTML;
}

std::string Kind(const Value& v) {
  return std::string(Value::KindName(v.kind()));
}

// -1, 0, 1; or an error for values that cannot be ordered (or compared, when `order`).
Result<int> Compare(const Value& a, const Value& b, bool order) {
  // Built on < alone, so one helper serves integers, texts and times.
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  if (a.kind() == K::kInt && b.kind() == K::kInt) return cmp(a.Int(), b.Int());
  if (IsText(a) && IsText(b)) return cmp(a.Text(), b.Text());
  if (a.kind() == K::kTime && b.kind() == K::kTime) return cmp(a.AsTime(), b.AsTime());
  // For equality only, two bools can be compared, and null with a value of whatever kind. The 1
  // returned here means different, not greater.
  if (!order) {
    if (a.kind() == K::kBool && b.kind() == K::kBool) return a.Bool() == b.Bool() ? 0 : 1;
    if (a.kind() == K::kNull || b.kind() == K::kNull) return a.kind() == b.kind() ? 0 : 1;
  }
  return Fail("incompatible types for comparison: " + Kind(a) + " and " + Kind(b));
}

// Applies the keys from left to right, each to the result of the one before: index m "a" 2 takes
// entry "a" of m and then its item 2. With no keys the first argument itself comes back.
Result<const Value*> Index(std::span<const Value* const> args) {
  if (args.empty()) return Fail(std::string("wrong number of args for index: want at least 1"));
  const Value* cur = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const Value& c = *cur;
    const Value& key = *args[i];
    const Value* found = nullptr;
    // Null ends the walk at once and the remaining keys are not looked at, so a path through a
    // missing map entry gives null, not an error.
    if (c.kind() == K::kNull) return Null();
    if (c.kind() == K::kList) {
      if (key.kind() != K::kInt) return Fail("cannot index list with " + Kind(key));
      // Limits the index to 0 up to size - 1 before the access below; an empty list refuses every
      // index.
      if (key.Int() < 0 || static_cast<std::size_t>(key.Int()) >= c.Items().size()) {
        return Fail("index out of range: " + std::to_string(key.Int()));
      }
      found = &c.Items()[static_cast<std::size_t>(key.Int())];
    } else if (c.kind() == K::kMap || c.kind() == K::kRecord) {
      std::string k;
      if (IsText(key)) {
        k = key.Text();
      } else if (key.kind() == K::kInt) {
        k = std::to_string(key.Int());  // maps keyed by ids hold their decimal text
      } else {
        return Fail("cannot index " + Kind(c) + " with " + Kind(key));
      }
      found = c.Find(k);
      if (!found) {
        if (c.kind() == K::kRecord) return Fail("record has no field " + k);
        return Null();
      }
    } else {
      return Fail("can't index item of type " + Kind(c));
    }
    cur = found;
  }
  return cur;
}

// Given 1, 2, "a" and 3 it writes 1 2a3: the blank appears just between the two numbers.
void PrintArgs(std::string& out, std::span<const Value* const> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // As in the familiar Sprint: a blank between operands when neither is a text.
    if (i > 0 && !IsText(*args[i]) && !IsText(*args[i - 1])) out += ' ';
    args[i]->PrintTo(out);
  }
}

// Width is a minimum counted in bytes; longer text is written whole. Left alignment wins over zero
// filling, since zeros after a number would change it.
void Pad(std::string& out, std::string_view text, int width, bool left, bool zero) {
  std::size_t n = text.size();
  if (width <= 0 || n >= static_cast<std::size_t>(width)) {
    out += text;
    return;
  }
  std::size_t fill = static_cast<std::size_t>(width) - n;
  if (left) {
    out += text;
    out.append(fill, ' ');
  } else if (zero) {
    // The sign goes before the zeros: -5 at width 4 becomes -005. The fill was worked out with the
    // sign included, so the total still fits the width.
    if (!text.empty() && text[0] == '-') {
      out += '-';
      text.remove_prefix(1);
    }
    out.append(fill, '0');
    out += text;
  } else {
    out.append(fill, ' ');
    out += text;
  }
}

}  // namespace

// One object for the whole program, so the pointer outlives a render and needs no arena slot.
const Value* Null() {
  static const Value null;
  return &null;
}

namespace {

// The results of not, eq and the comparisons: shared constants, nothing kept per call.
const Value* Bool(bool b) {
  static const Value yes(true), no(false);
  return b ? &yes : &no;
}

}  // namespace

bool Truth(const Value& v) {
  switch (v.kind()) {
    case K::kNull:
      return false;
    case K::kBool:
      return v.Bool();
    case K::kInt:
      return v.Int() != 0;
    case K::kTime:
      return !v.AsTime().IsZero();
    // Handled apart from the default so that a record is true whatever its size.
    case K::kRecord:
      return true;
    // Texts, lists and maps end up here and are true when not empty.
    default:
      return v.Size() != 0;
  }
}

Result<const Value*> Field(const Value& v, std::string_view name, Arena& arena) {
  switch (v.kind()) {
    case K::kNull:
      return Null();
    case K::kMap:
    case K::kRecord: {
      const Value* f = v.Find(name);
      if (!f) {
        if (v.kind() == K::kRecord)
          return Fail("can't find field " + std::string(name) + " in record");
        return Null();
      }
      return f;
    }
    case K::kTime: {
      // The fields are those at the time's own offset. They are numbers computed here with no
      // address of their own, so each goes into the arena, while a map or record field is returned
      // as the pointer Find gave.
      auto c = v.AsTime().Local();
      if (name == "Year") return arena.Keep(Value(c.year));
      if (name == "Month") return arena.Keep(Value(c.month));
      if (name == "Day") return arena.Keep(Value(c.day));
      if (name == "Hour") return arena.Keep(Value(c.hour));
      if (name == "Minute") return arena.Keep(Value(c.minute));
      if (name == "Second") return arena.Keep(Value(c.second));
      // A name that is none of the six gets the same error as a kind without fields.
      [[fallthrough]];
    }
    default:
      return Fail("can't evaluate field " + std::string(name) + " in type " + Kind(v));
  }
}

// Widths beyond this are cut to it: a typo in a format must not ask for gigabytes.
constexpr int kMaxWidth = 1000;

// Handles one verb at a time: flags, width, then the verb letter, which takes the next argument.
// Wrong or missing arguments leave a %! note in the text, so the result is always a string.
std::string Sprintf(std::string_view f, std::span<const Value* const> args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      out += f[i];
      continue;
    }
    if (++i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    bool left = false, zero = false;
    // Zeros before the width are flags, so the width itself starts at a digit from 1 to 9.
    for (; i < f.size() && (f[i] == '-' || f[i] == '0'); ++i) (f[i] == '-' ? left : zero) = true;
    int width = 0;
    // The limit applies after every digit, so width * 10 stays small and a long run of digits
    // cannot overflow.
    for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i)
      width = std::min(width * 10 + (f[i] - '0'), kMaxWidth);
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = f[i];
    // A literal percent sign uses up no argument and ignores a width.
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    // The argument counts as used even when the verb turns out to be unknown or does not suit it.
    const Value& v = *args[next++];
    std::string text;
    switch (verb) {
      case 'v':
      case 's':
        v.PrintTo(text);
        break;
      case 'd':
        if (v.kind() != K::kInt) {
          text = "%!d(" + Kind(v) + "=" + v.Print() + ")";
        } else {
          text = std::to_string(v.Int());
        }
        break;
      case 'q':
        text = platform::error::Quote(v.Print());
        break;
      default:
        text = std::string("%!") + verb + "(" + Kind(v) + "=" + v.Print() + ")";
    }
    // Zero filling is for %d alone: %05d of -42 gives -0042, while %05s fills with blanks.
    Pad(out, text, width, left, zero && verb == 'd');
  }
  // Unused arguments are shown at the end: a format of %d with 1 and 2 gives 1%!(EXTRA 2).
  if (next < args.size()) {
    out += "%!(EXTRA ";
    PrintArgs(out, args.subspan(next));
    out += ")";
  }
  return out;
}

namespace {

// Kept out of line so that building the message adds no code to the usual path of CallBuiltin.
[[gnu::cold, gnu::noinline]] std::unexpected<platform::error::Error> WrongArgs(std::size_t want,
                                                                               std::size_t got) {
  return Fail("wrong number of args: want " + std::to_string(want) + " got " + std::to_string(got));
}

}  // namespace

Result<const Value*> CallBuiltin(Builtin b, std::span<const Value* const> args, Arena& arena) {
  switch (b) {
    case Builtin::kNot:
      if (args.size() != 1) return WrongArgs(1, args.size());
      return Bool(!Truth(*args[0]));
    case Builtin::kLen: {
      if (args.size() != 1) return WrongArgs(1, args.size());
      const Value& v = (*args[0]);
      // Null is accepted, so the length of a missing map entry is a number and not an error.
      if (v.kind() == K::kNull || IsText(v) || v.kind() == K::kList || v.kind() == K::kMap) {
        return arena.Keep(Value(static_cast<std::int64_t>(v.Size())));
      }
      return Fail("len of type " + Kind(v));
    }
    case Builtin::kIndex:
      return Index(args);
    case Builtin::kEq:
    case Builtin::kNe: {
      if (args.size() < 2) return Fail(std::string("missing argument for comparison"));
      // The loop stops at the first match, so later arguments are not compared: eq 1 1 "a" is
      // true, but eq 1 "a" 1 fails on the text before it reaches the match.
      bool eq = false;
      // eq a b c is true when a equals any of b, c.
      for (std::size_t i = 1; i < args.size() && !eq; ++i) {
        auto c = Compare((*args[0]), (*args[i]), false);
        // The error is wrapped again because Compare's result holds an int and this function's
        // holds a pointer.
        if (!c) return Fail(c.error());
        eq = *c == 0;
      }
      if (b == Builtin::kNe && args.size() != 2) return Fail(std::string("ne takes two args"));
      return Bool(b == Builtin::kEq ? eq : !eq);
    }
    case Builtin::kLt:
    case Builtin::kLe:
    case Builtin::kGt:
    case Builtin::kGe: {
      if (args.size() != 2) return WrongArgs(2, args.size());
      // With ordering asked for, bools and null are refused, though eq accepts them.
      auto c = Compare((*args[0]), (*args[1]), true);
      if (!c) return Fail(c.error());
      bool r = b == Builtin::kLt   ? *c < 0
               : b == Builtin::kLe ? *c <= 0
               : b == Builtin::kGt ? *c > 0
                                   : *c >= 0;
      return Bool(r);
    }
    case Builtin::kPrint: {
      std::string out;
      PrintArgs(out, args);
      return arena.Keep(Value(std::move(out)));
    }
    case Builtin::kPrintf: {
      // The emptiness test must come first, as args[0] is read right after it.
      if (args.empty() || !IsText((*args[0]))) {
        return Fail(std::string("printf needs a format text"));
      }
      return arena.Keep(Value(Sprintf((*args[0]).Text(), args.subspan(1))));
    }
    // and, or and embed are not run here and would end in this error.
    default:
      return Fail(std::string("unknown function"));
  }
}

}  // namespace platform::tmpl::detail

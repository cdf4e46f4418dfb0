/*
 * Builds the checked settings record from the command line, the settings file and the environment.
 * Init takes the file's path from the stored arguments, reads the file and hands its text to Load,
 * which parses it, lets environment variables override, fills the record field by field and
 * finally checks the settings against each other. The arguments are shared state behind a lock:
 * SetCommandLine has to run before Init or CommandWords, which otherwise see an empty command
 * line. Failures of single settings are collected and returned together.
 */
#include "internal/services/env/env.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "internal/services/env/checks.h"
#include "platform/flag/flag.h"

namespace blog::services::env {

namespace err = platform::error;

namespace {

using interfaces::Env;

// The file's settings after the environment's overrides, by lower-case key.
using Settings = std::map<std::string, std::string>;

// The file's value for `key`, or empty when the file leaves it out.
std::string_view ValueOf(const Settings& settings, std::string_view key);

// One setting: its value read into `field` when the file gives one (else `field` keeps its
// default), then checked; what fails becomes one line of `failures`.
template <typename Check>
void Read(const Settings& settings, std::string_view key, Env::Text& field, const Check& check,
          std::vector<std::string>& failures) {
  // An empty value counts as none, so the default stays. The check runs on whatever the field then
  // holds, defaults included.
  if (const std::string_view value = ValueOf(settings, key); !value.empty()) field = value;
  if (auto why = check(field)) failures.push_back("* '" + std::string(key) + "' " + *why);
}

template <typename Check>
void Read(const Settings& settings, std::string_view key, Env::Integer& field, const Check& check,
          std::vector<std::string>& failures) {
  if (const std::string_view value = ValueOf(settings, key); !value.empty()) {
    auto number = ParseInt(value);
    if (!number) {
      failures.push_back("* cannot parse '" + std::string(key) +
                         "' as int: " + number.error().Text());
      // Leaves before the check, which would otherwise judge the untouched default and could add a
      // second line for the same key.
      return;
    }
    field = *number;
  }
  if (auto why = check(field)) failures.push_back("* '" + std::string(key) + "' " + *why);
}

// The record from the settings: every field of BLOG_SETTINGS read and checked in its order.
std::vector<std::string> Fill(const Settings& settings, Env& record) {
  using namespace checks;
  std::vector<std::string> failures;
// The field's type picks the text or the integer Read, and the CHECK names resolve through the
// using-directive above.
#define BLOG_SETTING_READ(TYPE, NAME, KEY, DEFAULT, CHECK) \
  Read(settings, KEY, record.NAME, CHECK, failures);
  BLOG_SETTINGS(BLOG_SETTING_READ)
#undef BLOG_SETTING_READ
  return failures;
}

// ASCII only, so the result does not depend on the locale, as tolower's would.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The system's reason for errno, in lower case as "no such file or directory".
std::string Reason(int code) {
  std::string reason = std::strerror(code);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z')
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return reason;
}

// A static inside a function is built on first use, with thread-safe initialisation, so the lock
// exists even if it is asked for before main.
std::mutex& CommandLineLock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::string>& CommandLine() {
  static std::vector<std::string> args;
  return args;
}

constexpr std::string_view kDefaultPath = "../../.env";

// The view points into `settings` and lasts only as long as that entry stays unchanged.
std::string_view ValueOf(const Settings& settings, std::string_view key) {
  const auto it = settings.find(Lower(key));
  return it == settings.end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace

// Replaces what an earlier call stored and copies the texts, so `argv` need not outlive the call.
// The program name stays first.
void SetCommandLine(int argc, const char* const* argv) {
  std::lock_guard guard(CommandLineLock());
  CommandLine().assign(argv, argv + argc);
}

// Reads an optional sign, then a base prefix (0b, 0o, 0x, or a bare 0 for octal), then digits with
// optional underscores: "0x1F" is 31, "-12" is -12 and "010" is 8. Bad syntax and overflow give an
// error that quotes the whole input.
err::Result<std::int64_t> ParseInt(std::string_view text) {
  const std::string_view original = text;
  auto fail = [&](std::string_view why) {
    return err::Fail("env.ParseInt: parsing " + err::Quote(original) + ": " + std::string(why));
  };
  constexpr std::string_view kSyntax = "invalid syntax";
  constexpr std::string_view kRange = "value out of range";
  if (text.empty()) return fail(kSyntax);
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return fail(kSyntax);
  const std::string_view unsigned_text = text;

  // Setting this bit lower-cases an ASCII letter and turns no other character into a letter.
  auto lower = [](char c) { return static_cast<char>(c | 0x20); };
  unsigned base = 10;
  if (text[0] == '0') {
    // "0x" alone is too short for a prefix and falls to the last branch, where "x" is refused as
    // an octal digit. A single "0" also goes there, leaves no digits and gives 0.
    if (text.size() >= 3 && lower(text[1]) == 'b') {
      base = 2;
      text.remove_prefix(2);
    } else if (text.size() >= 3 && lower(text[1]) == 'o') {
      base = 8;
      text.remove_prefix(2);
    } else if (text.size() >= 3 && lower(text[1]) == 'x') {
      base = 16;
      text.remove_prefix(2);
    } else {
      base = 8;
      text.remove_prefix(1);
    }
  }

  // Accumulate as unsigned; the first overflow is a range error even if bad characters follow.
  std::uint64_t n = 0;
  bool underscores = false;
  // The smallest `n` whose product with `base` overflows 64 bits: in base 16 it is 2^60, as 2^60 *
  // 16 = 2^64.
  const std::uint64_t cutoff = UINT64_MAX / base + 1;
  for (char c : text) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      d = static_cast<unsigned>(lower(c) - 'a' + 10);
    } else {
      return fail(kSyntax);
    }
    if (d >= base) return fail(kSyntax);
    if (n >= cutoff) return fail(kRange);
    n *= base;
    const std::uint64_t n1 = n + d;
    // The product fitted, but the sum may still wrap: 18446744073709551610 + 6 becomes 0, which is
    // below `n`.
    if (n1 < n) return fail(kRange);
    n = n1;
  }

  if (underscores) {
    // A "_" must stand between digits, or between the base prefix and a digit.
    std::string_view s = unsigned_text;
    char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! other
    size_t i = 0;
    bool hex = false;
    if (s.size() >= 2 && s[0] == '0' &&
        (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
      i = 2;
      saw = '0';
      hex = lower(s[1]) == 'x';
    }
    bool ok = true;
    for (; i < s.size() && ok; ++i) {
      const char c = s[i];
      if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
        saw = '0';
      } else if (c == '_') {
        // "1_000" and "0x_1F" pass here, while "_1" and "1__0" fail.
        ok = saw == '0';
        saw = '_';
      } else {
        ok = saw != '_';
        saw = '!';
      }
    }
    // A trailing underscore, as in "1_", shows only after the loop.
    if (!ok || saw == '_') return fail(kSyntax);
  }

  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  if (!negative && n >= kLimit) return fail(kRange);
  if (negative && n > kLimit) return fail(kRange);
  // The negative side reaches one further, to 2^63, which int64_t cannot hold as a positive number
  // to negate, so INT64_MIN is returned directly.
  if (negative) return n == kLimit ? INT64_MIN : -static_cast<std::int64_t>(n);
  return static_cast<std::int64_t>(n);
}

err::Result<std::string> ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err::Fail("open " + path + ": " + Reason(errno));
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before any data came, so the same read is tried again.
      if (errno == EINTR) continue;
      // Saved first, since close may change errno.
      const int code = errno;
      ::close(fd);
      return err::Fail("read " + path + ": " + Reason(code));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

err::Result<std::shared_ptr<const interfaces::Env>> Load(std::string_view text,
                                                         const platform::dotenv::Lookup& lookup) {
  auto entries = platform::dotenv::Parse(text, lookup);
  if (!entries) return err::Fail(err::Wrap("While parsing config: %w", entries.error()));

  // Keys lower-cased; entries come ordered by last definition, so the later one wins.
  Settings settings;
  for (auto& entry : *entries) settings[Lower(entry.key)] = std::move(entry.value);

  // Only keys the file defines are looked up, and an empty variable never overrides.
  for (auto& [key, value] : settings) {
    if (auto variable = lookup(Upper(key)); variable && !variable->empty()) value = *variable;
  }

  auto record = std::make_shared<Env>();
  std::vector<std::string> failures = Fill(settings, *record);
  if (!failures.empty()) {
    std::sort(failures.begin(), failures.end());
    std::string message = std::to_string(failures.size()) + " error(s) decoding:\n\n";
    for (size_t i = 0; i < failures.size(); ++i) {
      if (i > 0) message += '\n';
      message += failures[i];
    }
    return err::Fail(std::move(message));
  }
  // Reached only when every field has passed its own check, so Together can build on those
  // results.
  if (auto unmet = checks::Together(*record)) return err::Fail(std::move(*unmet));
  return std::shared_ptr<const Env>(std::move(record));
}

namespace {

struct ParsedCommandLine {
  std::string config;              // the settings file's path
  std::vector<std::string> words;  // what follows the flags
};

err::Result<ParsedCommandLine> ParseCommandLine() {
  std::vector<std::string> args;
  {
    std::lock_guard guard(CommandLineLock());
    // Copied under the lock, so the parsing below runs without holding it.
    args = CommandLine();
  }
  const std::string program = args.empty() ? "app" : args.front();
  if (!args.empty()) args.erase(args.begin());

  platform::flag::FlagSet flags(program, platform::flag::ErrorHandling::kExit);
  const std::string* config = flags.String("config", "", "Path to .env config file");
  if (auto parsed = flags.Parse(args); !parsed) return err::Fail(parsed.error());
  // An empty -config counts as not given; the default path is relative, so it is resolved against
  // the working directory.
  return ParsedCommandLine{.config = config->empty() ? std::string(kDefaultPath) : *config,
                           .words = flags.Args()};
}

}  // namespace

// Parses the stored line anew on each call. A line that fails to parse gives an empty list here;
// Init is the one that returns the error.
std::vector<std::string> CommandWords() {
  auto parsed = ParseCommandLine();
  return parsed ? std::move(parsed->words) : std::vector<std::string>{};
}

err::Result<std::shared_ptr<const interfaces::Env>> Init() {
  auto parsed = ParseCommandLine();
  if (!parsed) return err::Fail(parsed.error());
  const std::string& path = parsed->config;
  auto text = ReadFile(path);
  if (!text) return err::Fail(text.error());
  return Load(*text);
}

}  // namespace blog::services::env

/*
 * Turns a list of arguments into values for the string flags defined beforehand. Parse copies the
 * list into rest_ and calls ParseOne until it reports false; each successful call takes one flag
 * and its value off the front, so whatever remains is what Args returns. Errors are printed with
 * the usage on the way out, then pass through Finish, which returns them or calls exit_ depending
 * on handling_.
 */
#include "platform/flag/flag.h"

#include <cstdlib>
#include <iostream>

namespace platform::flag {

const error::Error ErrHelp("flag: help requested");

FlagSet::FlagSet(std::string program, ErrorHandling handling)
    : program_(std::move(program)),
      handling_(handling),
      out_(&std::cerr),
      exit_([](int status) { std::exit(status); }) {}

const std::string* FlagSet::String(std::string name, std::string default_value, std::string usage) {
  auto value = std::make_unique<std::string>(default_value);
  // Taken before the unique_ptr moves into the map; the move leaves the string itself at this
  // address.
  const std::string* where = value.get();
  flags_[std::move(name)] = Flag{std::move(usage), std::move(default_value), std::move(value)};
  return where;
}

std::string FlagSet::Usage() const {
  std::string out = "Usage of " + program_ + ":\n";
  for (const auto& [name, flag] : flags_) {
    std::string entry = "  -" + name + " string";
    entry += "\n    \t";
    for (char c : flag.usage) {
      entry += c;
      if (c == '\n') entry += "    \t";
    }
    if (!flag.default_value.empty()) entry += " (default " + error::Quote(flag.default_value) + ")";
    out += entry + "\n";
  }
  return out;
}

error::Status FlagSet::Fail(std::string message) {
  *out_ << message << "\n" << Usage() << std::flush;
  return error::Fail(std::move(message));
}

error::Result<bool> FlagSet::ParseOne() {
  if (rest_.empty()) return false;
  const std::string s = rest_.front();
  if (s.size() < 2 || s[0] != '-') return false;
  size_t dashes = 1;
  if (s[1] == '-') {
    dashes = 2;
    if (s.size() == 2) {  // "--" ends the flags
      rest_.erase(rest_.begin());
      return false;
    }
  }
  std::string name = s.substr(dashes);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return std::unexpected(Fail("bad flag syntax: " + s).error());
  }
  rest_.erase(rest_.begin());

  bool has_value = false;
  std::string value;
  // The first "=" splits, so "config=a=b" gives the name "config" and the value "a=b". An empty
  // value after "=" still counts as given.
  if (size_t eq = name.find('=', 1); eq != std::string::npos) {
    value = name.substr(eq + 1);
    has_value = true;
    name.resize(eq);
  }
  auto it = flags_.find(name);
  if (it == flags_.end()) {
    // Tested only after the lookup fails, so a defined flag called "help" or "h" wins over the
    // built-in request.
    if (name == "help" || name == "h") {
      *out_ << Usage() << std::flush;
      return std::unexpected(ErrHelp);
    }
    return std::unexpected(Fail("flag provided but not defined: -" + name).error());
  }
  // The next argument is taken whatever it looks like: "-config -x" stores "-x".
  if (!has_value && !rest_.empty()) {
    value = rest_.front();
    rest_.erase(rest_.begin());
    has_value = true;
  }
  if (!has_value) return std::unexpected(Fail("flag needs an argument: -" + name).error());
  *it->second.value = std::move(value);
  return true;
}

error::Status FlagSet::Finish(error::Status status) {
  if (status || handling_ == ErrorHandling::kContinue) return status;
  exit_(status.error() == ErrHelp ? 0 : 2);
  return status;
}

error::Status FlagSet::Parse(const std::vector<std::string>& args) {
  rest_ = args;
  for (;;) {
    auto more = ParseOne();
    if (!more) return Finish(error::Fail(more.error()));
    if (!*more) return {};
  }
}

}  // namespace platform::flag

#pragma once
// A command-line flag parser in the usual single/double-dash style.
//
// Flags take one or two leading dashes and their value either joined by "=" or as the next
// argument: -config x, -config=x, --config x, --config=x. Parsing stops at the first argument
// that is not a flag ("-" alone is not one) or just after "--"; that argument and all after it
// are left in Args(). -h and -help (unless defined) ask for the usage.
//
//   platform::flag::FlagSet flags(argv[0], platform::flag::ErrorHandling::kExit);
//   const std::string* config = flags.String("config", "", "Path to .env config file");
//   flags.Parse(std::vector<std::string>(argv + 1, argv + argc));
//
// With kExit, a help request prints the usage and exits with status 0, and an error prints its
// message and the usage and exits with status 2. Output and exit can be replaced for tests.

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"

namespace platform::flag {

enum class ErrorHandling {
  kContinue,  // Parse returns the error (ErrHelp for a help request)
  kExit,      // Parse exits: status 0 for a help request, 2 for an error
};

// The error Parse returns (with kContinue) for -h or -help.
extern const error::Error ErrHelp;

class FlagSet {
 public:
  // `program` is the name shown in the usage ("Usage of PROGRAM:"), usually argv[0].
  FlagSet(std::string program, ErrorHandling handling);

  // Defines a string flag and returns where its value is kept (the default until parsed).
  // The pointer stays valid as long as the FlagSet.
  const std::string* String(std::string name, std::string default_value, std::string usage);

  // Parses the arguments after the program's name. Each error (and the help request) writes
  // its message and the usage to the output first.
  error::Status Parse(const std::vector<std::string>& args);

  // The arguments left after the flags.
  const std::vector<std::string>& Args() const { return rest_; }

  // "Usage of PROGRAM:\n" followed by one entry per flag, sorted by name:
  // "  -NAME string\n    \tUSAGE\n" (and "(default \"X\")" for a non-empty default).
  std::string Usage() const;

  // Where messages and the usage go (standard error by default).
  void SetOutput(std::ostream& out) { out_ = &out; }
  // What ends the process with kExit (std::exit by default). If it returns, Parse returns the
  // error, so tests can watch the status.
  void SetExit(std::function<void(int)> exit) { exit_ = std::move(exit); }

 private:
  struct Flag {
    std::string usage;
    std::string default_value;
    std::unique_ptr<std::string> value;
  };
  error::Status Fail(std::string message);
  error::Status Finish(error::Status status);
  // Parses one flag from rest_; false when the flags end.
  error::Result<bool> ParseOne();

  std::string program_;
  ErrorHandling handling_;
  std::map<std::string, Flag, std::less<>> flags_;
  std::vector<std::string> rest_;
  std::ostream* out_;
  std::function<void(int)> exit_;
};

}  // namespace platform::flag

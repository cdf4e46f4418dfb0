#pragma once
// The configuration: the command-line flag -config names a `.env` file
// (default "../../.env"), whose settings, overridden by non-empty environment variables of
// the keys the file defines, fill the record interfaces::Env. This is the one place where
// settings are read and checked: every failure of every setting is found before start-up
// goes on, and reported together in one message.
//
// main hands the command line over once with SetCommandLine; Init then reads it, like the
// contract of an Init that takes nothing and parses the command line itself.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/interfaces/env.h"
#include "platform/dotenv/dotenv.h"
#include "platform/error/error.h"

namespace blog::services::env {

// Keeps a copy of the process's command line for Init. Called by main before Init.
void SetCommandLine(int argc, const char* const* argv);

// Parses the command line (-h, -help and a malformed command line end the process with the
// flag parser's usage and status 0 or 2), reads the settings file and returns the
// configuration. Errors: the file's "open PATH: reason" / "read PATH: reason",
// "While parsing config: line `...` ...", or the collected error of Load.
platform::error::Result<std::shared_ptr<const interfaces::Env>> Init();

// The words of the command line after its flags ("media", "refresh", "--dry-run" for
// `app -config PATH media refresh --dry-run`), which name a command to run instead of the
// server; empty for the server itself. Parses the command line as Init does.
std::vector<std::string> CommandWords();

// The steps of Init, for tests.

// The whole file, or "open PATH: reason" / "read PATH: reason" (reason as "no such file or
// directory").
platform::error::Result<std::string> ReadFile(const std::string& path);

// Parses `text` as a `.env` file and fills the configuration: keys compared regardless of
// letter case (for one key written twice in different case, the later definition in the file
// wins), a variable of `lookup` named like a file key in upper case overrides it when it is
// non-empty; a key the file leaves out or empty keeps its default (BLOG_SETTINGS). Errors:
// "While parsing config: %w" around the line error, or every setting that failed, in one
// message: "%d error(s) decoding:" and an empty line, then one sorted line per failure, either
// "* cannot parse 'KEY' as int: ..." or "* 'KEY' " and what its check says (checks.h), as
// "* 'HTTP_THREADS' must be between 0 and 1024, not 5000"; or, once every setting has passed
// its own check, the one line of what they need of each other (checks.h: Together).
platform::error::Result<std::shared_ptr<const interfaces::Env>> Load(
    std::string_view text, const platform::dotenv::Lookup& lookup = platform::dotenv::LookupEnv);

// A signed 64-bit integer: optional sign, then "0x"/"0X" hexadecimal, "0b"/"0B" binary,
// "0o"/"0O" or a leading "0" octal, else decimal; single "_" between digits (or after the base
// prefix). Errors: `env.ParseInt: parsing "TEXT": invalid syntax` or `... value out of range`.
platform::error::Result<std::int64_t> ParseInt(std::string_view text);

}  // namespace blog::services::env

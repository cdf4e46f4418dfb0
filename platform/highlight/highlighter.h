#pragma once
// Highlighting code for HTML pages with GNU source-highlight, run as a program beside the
// server (platform/process): fixed arguments, the language only from a fixed list of names
// (languages.h), the code on standard input, a time limit and a bound on its output. What the
// program writes is read back into spans of our own (markup.h) and kept only when its text is
// exactly the code given, so highlighting can colour code but never change it.
//
//   Highlighter highlighter({});
//   auto html = highlighter.Highlight(blocks);   // one result per block, in order
//
// Results of recent blocks are kept (by language and code, bounded by bytes), so a block that
// did not change since the last time costs no program at all.
//
// Threads: Highlight blocks the calling thread while the programs run (several at once):
// call it from a worker thread, never from an I/O thread. Any number of threads may call it
// at the same time.

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "platform/lru/lru.h"

namespace platform::highlight {

struct Block {
  std::string language;  // the name as the writer gave it ("cpp", "C++", "js", ...)
  std::string code;      // the code itself, not escaped
};

// The language is not one of the fixed list's names. Text: "highlight: unknown language".
const error::Error& ErrUnknownLanguage();

class Highlighter {
 public:
  struct Options {
    std::string program = "/usr/bin/source-highlight";
    std::size_t at_once = 8;                 // programs running at the same time
    std::chrono::milliseconds time{5000};    // per block
    std::chrono::milliseconds total{10000};  // all blocks of one call together
    std::size_t cache_bytes = 8 << 20;       // recent results kept
  };

  explicit Highlighter(Options options);

  // Per block, in order (blocks not highlighted within `total` fail): the code as HTML, its text
  // escaped and its parts in spans of classes "hl-keyword", "hl-string", "hl-comment", "hl-type",
  // "hl-number", ... (no inline style); or an error: ErrUnknownLanguage(), the program's failure
  // ("process: ..." of platform/process), or "highlight: the program's output does not match the
  // code".
  std::vector<error::Result<std::string>> Highlight(std::span<const Block> blocks);

 private:
  Options options_;
  lru::SizedLRU<std::string> cache_;
};

}  // namespace platform::highlight

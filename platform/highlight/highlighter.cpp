/*
 * Turns code blocks into HTML by running an external program for those the cache can't answer.
 * Highlight first sorts blocks into unknown, cached and to be run, then runs the last group in one
 * batch and puts each output back at its block's index. Only output that passes the comparison
 * with the code enters the cache, so failures are tried again on the next call.
 */
#include "platform/highlight/highlighter.h"

#include "platform/digest/sha256.h"
#include "platform/highlight/languages.h"
#include "platform/highlight/markup.h"
#include "platform/process/run.h"

namespace platform::highlight {

using error::Fail;
using error::Result;

const error::Error& ErrUnknownLanguage() {
  static const error::Error error("highlight: unknown language");
  return error;
}

namespace {

// The program's output per byte of code stays well below this (a span per token); more
// means something is wrong with it.
constexpr std::size_t kOutputPerByte = 32;
// Fixed room for short blocks: 100 bytes of code allow 3200 + 65536 bytes of output.
constexpr std::size_t kOutputSlack = 64 << 10;

// The zero byte keeps the two parts apart, so "c" with "pp" and "cpp" with no code get different
// keys.
std::string CacheKey(std::string_view language, std::string_view code) {
  std::string bytes(language);
  bytes.push_back('\0');
  bytes.append(code);
  return digest::SHA256Hex(bytes);
}

}  // namespace

// cache_ reads its size from options_, so options_ must stay declared before it in the class.
Highlighter::Highlighter(Options options)
    : options_(std::move(options)), cache_(options_.cache_bytes) {}

std::vector<Result<std::string>> Highlighter::Highlight(std::span<const Block> blocks) {
  // Each slot starts as the unknown-language error, which is why the loop below can simply skip
  // such a block.
  std::vector<Result<std::string>> results(blocks.size(), Fail(ErrUnknownLanguage()));
  std::vector<process::Command> commands;
  std::vector<std::size_t> which;  // the block of each command
  std::vector<std::string> keys(blocks.size());
  std::size_t longest = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto language = SourceLanguage(blocks[i].language);
    if (!language) continue;
    // The key uses the mapped language, so "C++" and "cpp" share an entry.
    keys[i] = CacheKey(*language, blocks[i].code);
    if (auto kept = cache_.Get(keys[i])) {
      results[i] = *kept;
      continue;
    }
    commands.push_back({.argv = {options_.program, "--src-lang=" + std::string(*language),
                                 "--out-format=html-css", "--failsafe"},
                        .input = blocks[i].code});
    which.push_back(i);
    longest = std::max(longest, blocks[i].code.size());
  }
  if (commands.empty()) return results;
  // One output limit serves all commands, hence the longest block sets it.
  auto outputs = process::RunAll(commands, {.max_output = longest * kOutputPerByte + kOutputSlack,
                                            .time = options_.time,
                                            .at_once = options_.at_once,
                                            .environment = {"LC_ALL=C.UTF-8"},
                                            .total = options_.total});
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    // If block 0 was cached and block 1 was not, which is {1} and output 0 belongs to result 1.
    const std::size_t i = which[k];
    if (!outputs[k]) {
      results[i] = Fail(outputs[k].error());
      continue;
    }
    auto html = FromProgramOutput(*outputs[k], blocks[i].code);
    if (!html) {
      results[i] = Fail(std::string("highlight: the program's output does not match the code"));
      continue;
    }
    // The key's bytes count towards the cache limit too. Put copies the HTML, so it must come
    // before the move below.
    const std::size_t size = html->size() + keys[i].size();
    cache_.Put(keys[i], std::make_shared<const std::string>(*html), size);
    results[i] = std::move(*html);
  }
  return results;
}

}  // namespace platform::highlight

/*
 * Turns template sources into programs and runs them to append pages to a string. A load gathers
 * name and text pairs, parses them one by one, then compiles the parsed ones in the same order and
 * records those that pass in `loaded`. Rendering looks up names there alone, so a template that
 * failed to load is reported like one that never existed. Both ways of loading share the build
 * step and the logging of its outcome.
 */
#include "platform/tmpl/engine.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/log/log.h"
#include "platform/tmpl/exec.h"
#include "platform/tmpl/program.h"

namespace platform::tmpl {

namespace fs = std::filesystem;
using platform::error::Error;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

struct Engine::Impl {
  // The order of the members matters: they are destroyed last to first, so the programs go before
  // the trees they point into, and the trees before the functions.
  std::string directory, extension;
  std::map<std::string, Function, std::less<>> functions;  // node-based: pointers stay valid
  std::map<std::string, detail::Tree, std::less<>> trees;
  std::unique_ptr<detail::Compiler> compiler;
  std::map<std::string, const detail::Compiled*, std::less<>> loaded;

  // Reads the files of `dir` (relative name prefix `prefix`) in lexical order, depth first.
  Status Walk(const fs::path& dir, const std::string& prefix,
              std::vector<std::pair<std::string, std::string>>& out) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      entries.push_back(*it);
    }
    // Errors of opening and of stepping both end the loop and arrive here, before any file of this
    // directory is read; what earlier directories gave stays in `out`.
    if (ec) return Fail("open " + dir.string() + ": " + ec.message());
    // Directory iteration has no set order; sorting makes it repeatable which templates come
    // before a failure.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return a.path().filename().string() < b.path().filename().string();
    });
    for (const auto& e : entries) {
      std::string file = e.path().filename().string();
      if (e.is_directory(ec)) {
        if (auto st = Walk(e.path(), prefix + file + "/", out); !st) return st;
        continue;
      }
      // A file named just ".html" is skipped too, since its template name would be empty.
      if (!file.ends_with(extension) || file.size() == extension.size()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      if (!in.good() && !in.eof()) return Fail("read " + e.path().string() + ": failed");
      if (!in) return Fail("read " + e.path().string() + ": cannot read the file");
      // With prefix "admin/" and extension ".html", "z.html" becomes "admin/z".
      out.emplace_back(prefix + file.substr(0, file.size() - extension.size()), text.str());
    }
    return {};
  }

  // Parses, then compiles in order; the first failure drops that template and the rest.
  Status Build(const std::vector<std::pair<std::string, std::string>>& files) {
    const detail::FunctionLookup lookup = [this](std::string_view name) -> const Function* {
      auto it = functions.find(name);
      return it == functions.end() ? nullptr : &it->second;
    };
    // A second load starts from nothing: programs of the first one point into its trees.
    loaded.clear();
    compiler.reset();
    trees.clear();
    Status failure;
    std::vector<std::string> order;
    for (const auto& [name, text] : files) {
      auto tree = detail::Parse(name, text, lookup);
      if (!tree) {
        failure = Fail(tree.error());
        break;
      }
      trees.insert_or_assign(name, std::move(*tree));
      order.push_back(name);
    }
    // Made only once all the trees are in, so a template can call one that comes later in the
    // order.
    compiler = std::make_unique<detail::Compiler>(trees);
    for (const auto& name : order) {
      auto compiled = compiler->Get(name, detail::Context{});
      // This error wins over a parse failure kept in `failure`, because the template at fault
      // comes earlier in the order.
      if (!compiled) return Fail(compiled.error());
      // The whole context is compared, not just its state, so a page ending in an open attribute
      // value is refused.
      if (!((*compiled)->end == detail::Context{})) {
        auto it = std::find_if(files.begin(), files.end(),
                               [&](const auto& f) { return f.first == name; });
        // The error names the last line: a text with two newlines gives 3.
        int lines = 1 + static_cast<int>(std::count(it->second.begin(), it->second.end(), '\n'));
        return Fail("template: " + name + ":" + std::to_string(lines) + ": ends in " +
                    (*compiled)->end.Describe() + ", not in HTML text");
      }
      loaded[name] = *compiled;
    }
    return failure;
  }

  Status Finish(Status st) {
    if (!st) platform::log::Print("[Warning]: failed to load views: " + st.error().Text());
    return st;
  }
};

Engine::Engine(std::string directory, std::string extension) : impl_(std::make_unique<Impl>()) {
  impl_->directory = std::move(directory);
  impl_->extension = std::move(extension);
}

Engine::~Engine() = default;

void Engine::AddFunc(std::string name, Function function) {
  // Replacing assigns into the existing map node, so the address of the function stays the same.
  impl_->functions.insert_or_assign(std::move(name), std::move(function));
}

Status Engine::Load() {
  std::vector<std::pair<std::string, std::string>> files;
  Status walked = impl_->Walk(impl_->directory, "", files);
  // Runs even after a failed walk, so the files read before the failure still become templates.
  Status built = impl_->Build(files);
  return impl_->Finish(!built ? built : walked);
}

Status Engine::LoadTexts(const std::map<std::string, std::string>& texts) {
  // The map orders whole names, which can differ from a walk: "a-b" comes before "a/x" here, while
  // a walk enters directory "a" before it reads "a-b.html".
  std::vector<std::pair<std::string, std::string>> files(texts.begin(), texts.end());
  return impl_->Finish(impl_->Build(files));
}

bool Engine::Has(std::string_view name) const {
  return impl_->loaded.contains(name);
}

Status Engine::Render(std::string& out, std::string_view name, const Value& data,
                      std::string_view layout) const {
  auto page = impl_->loaded.find(name);
  if (page == impl_->loaded.end()) {
    return Fail("render: template " + std::string(name) + " does not exist");
  }
  const detail::Compiled* program = page->second;
  const detail::Compiled* embedded = nullptr;
  if (!layout.empty()) {
    auto lay = impl_->loaded.find(layout);
    if (lay == impl_->loaded.end()) {
      return Fail("render: layout " + std::string(layout) + " does not exist");
    }
    // The layout becomes the program that runs, and the page is handed along for its `embed`.
    embedded = program;
    program = lay->second;
  }
  // Text already in `out` ends here; the room, the rollback and the length are all counted from
  // this point.
  const std::size_t mark = out.size();
  // One allocation for the whole page, sized by the longest one made from this template, the
  // slack that the block copies of literals write past what they copy and the room that runs
  // check for up front (detail::kRunSlack).
  const std::size_t longest = program->longest.load(std::memory_order_relaxed);
  const std::size_t room = longest + detail::kPad + detail::kRunSlack;
  if (out.capacity() - mark < room) out.reserve(mark + room);
  Status st = detail::Execute(out, *program, data, embedded);
  if (!st) {
    out.resize(mark);  // nothing of a failed render is kept
    return st;
  }
  if (out.size() - mark > longest) {
    // Threads may overwrite each other's length here, even with a smaller one. It is only a size
    // hint, so relaxed order is enough and the cost is another allocation in a later render. With
    // a layout, the length is kept on the layout's program and covers the page inside it.
    program->longest.store(out.size() - mark, std::memory_order_relaxed);
  }
  return st;
}

}  // namespace platform::tmpl

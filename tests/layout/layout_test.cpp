// The build's layout rules (cmake/modules.cmake): a module's private headers stay out of other
// modules' reach, test code stays out of production code, and no production target links a
// test-only library. The include check runs against this tree's own rules on a scratch tree of
// includers; the end-to-end cases configure and build a two-module project with the real
// helpers and see the build fail.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string output;  // standard output and error together
};

Outcome Shell(const std::string& command) {
  Outcome run;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    run.output.append(buffer, n);
  }
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A scratch folder, removed with everything in it when the test ends.
class Scratch {
 public:
  Scratch() {
    std::string name = (fs::temp_directory_path() / "layout_test.XXXXXX").string();
    if (::mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string Quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// The lines "<file>:<line>: error: ..." of a check's output.
std::vector<std::string> ErrorLines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    if (line.find(": error: ") != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// `text` with every run of blanks and line breaks made one blank (CMake wraps its messages).
std::string Collapsed(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank) {
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  return out;
}

struct IncludeCase {
  const char* file;     // the includer, as if it stood at this place in the tree
  const char* include;  // its include line
  const char* error;    // the error line expected, "" when the include is allowed
};

// Each includer holds a comment line and then its include, so a breach is on line 2.
const IncludeCase kIncludeCases[] = {
    {"internal/services/handler/article_x.cpp", "#include \"platform/pg/conn.h\"",
     "internal/services/handler/article_x.cpp:2: error: platform/pg/conn.h is private to "
     "platform_pg (platform/pg/CMakeLists.txt): include one of its public headers"},
    {"internal/services/handler/tag_x.cpp", "#include \"platform/pg/db.h\"", ""},
    {"platform/pg/pool_x.cpp", "#include \"platform/pg/conn.h\"", ""},
    {"platform/pg/handoff_test.cpp", "#include \"platform/pg/pool.h\"", ""},
    {"tests/db/pool_x_test.cpp", "#include \"platform/pg/pool.h\"",
     "tests/db/pool_x_test.cpp:2: error: platform/pg/pool.h is private to platform_pg "
     "(platform/pg/CMakeLists.txt): include one of its public headers"},
    {"fuzz/http_request.cpp", "#include \"platform/http/request_reader.h\"", ""},
    {"internal/webapp/webapp_x.cpp", "#include \"platform/http/request_reader.h\"",
     "internal/webapp/webapp_x.cpp:2: error: platform/http/request_reader.h is private to "
     "platform_http (platform/http/CMakeLists.txt): include one of its public headers"},
    // A folder inside another module's folder is a module of its own.
    {"internal/services/handler/admin/article_x.cpp",
     "#include \"internal/services/handler/cached_page.h\"",
     "internal/services/handler/admin/article_x.cpp:2: error: "
     "internal/services/handler/cached_page.h is private to internal_handler "
     "(internal/services/handler/CMakeLists.txt): include one of its public headers"},
    // Resolved beside the includer first, as the compiler does.
    {"internal/services/handler/feed_x.cpp", "#include \"../../../platform/pg/wait.h\"",
     "internal/services/handler/feed_x.cpp:2: error: platform/pg/wait.h is private to "
     "platform_pg (platform/pg/CMakeLists.txt): include one of its public headers"},
    {"internal/services/mailer/queue_x.cpp", "  #  include <platform/http/server.h>",
     "internal/services/mailer/queue_x.cpp:2: error: platform/http/server.h is private to "
     "platform_http (platform/http/CMakeLists.txt): include one of its public headers"},
    {"internal/services/handler/search_x.cpp", "#include \"platform/http/test_client.h\"",
     "internal/services/handler/search_x.cpp:2: error: platform/http/test_client.h is test "
     "code; production code may not include it"},
    {"internal/services/mailer/mailer_x.cpp", "#include \"tests/support/fake_env.h\"",
     "internal/services/mailer/mailer_x.cpp:2: error: tests/support/fake_env.h is test code; "
     "production code may not include it"},
    // A test-only header is test code even for its own module's production files.
    {"platform/http/app_x.cpp", "#include \"platform/http/test_server.h\"",
     "platform/http/app_x.cpp:2: error: platform/http/test_server.h is test code; production "
     "code may not include it"},
    // Tests beside a module's code are test code: they reach other modules' test helpers.
    {"internal/services/handler/cached_page_test.cpp", "#include \"platform/http/test_server.h\"",
     ""},
    {"platform/middleware/base64_test.cpp", "#include \"platform/middleware/base64.h\"", ""},
    {"tests/smtp/smtp_client_test.cpp", "#include \"platform/smtp/base64.h\"", ""},
    // System headers are not looked at.
    {"internal/services/handler/media_x.cpp", "#include <string>", ""},
};

// The real tree's rules on a scratch tree that holds the includers and the headers they name.
TEST(IncludeRules, EachBreachIsOneLineAndFailsTheCheck) {
  Scratch root;
  ASSERT_FALSE(root.path().empty());
  std::ofstream files(root.path() / "files.txt");
  std::set<std::string> expected;
  for (const auto& c : kIncludeCases) {
    Write(root.path() / c.file, std::string("// includer\n") + c.include + "\n");
    files << c.file << "\n";
    if (*c.error != 0) expected.insert(c.error);
    // The named header, so that the include resolves as it does in the real tree.
    const std::string line = c.include;
    const auto open = line.find_first_of("\"<");
    const auto close = line.find_first_of("\">", open + 1);
    const std::string name = line.substr(open + 1, close - open - 1);
    if (name.find('/') == std::string::npos) continue;
    const fs::path header =
        name.starts_with("../") ? (root.path() / c.file).parent_path() / name : root.path() / name;
    Write(header.lexically_normal(), "#pragma once\n");
  }
  files.close();
  const Outcome run = Shell(std::string(BLOG_CMAKE_COMMAND) + " -D ROOT=" + Quoted(root.path()) +
                            " -D RULES=" + Quoted(BLOG_BINARY_DIR "/include_rules.cmake") +
                            " -D FILES=" + Quoted(root.path() / "files.txt") + " -P " +
                            Quoted(BLOG_SOURCE_DIR "/cmake/check_includes.cmake"));
  const std::vector<std::string> lines = ErrorLines(run.output);
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected) << run.output;
  EXPECT_EQ(lines.size(), expected.size()) << run.output;
  EXPECT_NE(run.status, 0) << run.output;
}

// A project of two modules built with the real helpers: platform/pg with a private conn.h,
// and a handler module that links it.
class LayoutProject : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.path().empty());
    source_ = root_.path() / "src";
    Write(source_ / "CMakeLists.txt",
          "cmake_minimum_required(VERSION 3.25)\n"
          "project(layout_fixture LANGUAGES CXX)\n"
          "include(\"" BLOG_SOURCE_DIR
          "/cmake/modules.cmake\")\n"
          "add_subdirectory(platform/pg)\n"
          "add_subdirectory(internal/services/handler)\n");
    Write(source_ / "platform/pg/CMakeLists.txt",
          "blog_library(NAME platform_pg SOURCES db.cpp)\n"
          "blog_private_headers(platform_pg conn.h)\n"
          "blog_test_library(NAME platform_pg_testing SOURCES fake.cpp HEADERS fake.h)\n");
    Write(source_ / "platform/pg/db.h", "#pragma once\nint Query();\n");
    Write(source_ / "platform/pg/conn.h", "#pragma once\ninline int Send() { return 1; }\n");
    Write(source_ / "platform/pg/db.cpp",
          "#include \"platform/pg/db.h\"\n#include \"platform/pg/conn.h\"\n"
          "int Query() { return Send(); }\n");
    Write(source_ / "platform/pg/fake.h", "#pragma once\nint Fake();\n");
    Write(source_ / "platform/pg/fake.cpp",
          "#include \"platform/pg/fake.h\"\nint Fake() { return 2; }\n");
  }

  void Handler(const std::string& include, const std::string& deps) {
    Write(source_ / "internal/services/handler/CMakeLists.txt",
          "blog_library(NAME internal_handler SOURCES article.cpp DEPS " + deps + ")\n");
    Write(source_ / "internal/services/handler/article.cpp",
          "// The article page.\n#include \"" + include + "\"\nint Article() { return 0; }\n");
  }

  Outcome Configure() {
    return Shell(std::string(BLOG_CMAKE_COMMAND) + " -S " + Quoted(source_) + " -B " +
                 Quoted(root_.path() / "build") + " -G " + Quoted(BLOG_CMAKE_GENERATOR) +
                 " -D CMAKE_CXX_COMPILER=" + Quoted(BLOG_CXX_COMPILER));
  }
  Outcome Build() {
    return Shell(std::string(BLOG_CMAKE_COMMAND) + " --build " + Quoted(root_.path() / "build"));
  }

  Scratch root_;
  fs::path source_;
};

TEST_F(LayoutProject, AHandlerIncludingConnFailsTheBuild) {
  Handler("platform/pg/conn.h", "platform_pg");
  const Outcome configured = Configure();
  ASSERT_EQ(configured.status, 0) << configured.output;
  const Outcome built = Build();
  EXPECT_NE(built.status, 0) << built.output;
  EXPECT_EQ(ErrorLines(built.output),
            std::vector<std::string>{
                "internal/services/handler/article.cpp:2: error: platform/pg/conn.h is private "
                "to platform_pg (platform/pg/CMakeLists.txt): include one of its public headers"})
      << built.output;
  // Nothing was compiled: the check comes first.
  EXPECT_FALSE(fs::exists(root_.path() / "build/platform/pg/libplatform_pg.a"));
}

TEST_F(LayoutProject, AHandlerIncludingThePublicHeaderBuilds) {
  Handler("platform/pg/db.h", "platform_pg");
  const Outcome configured = Configure();
  ASSERT_EQ(configured.status, 0) << configured.output;
  const Outcome built = Build();
  EXPECT_EQ(built.status, 0) << built.output;
}

TEST_F(LayoutProject, AProductionTargetLinkingATestLibraryFailsToConfigure) {
  Handler("platform/pg/db.h", "platform_pg platform_pg_testing");
  const Outcome configured = Configure();
  EXPECT_NE(configured.status, 0) << configured.output;
  EXPECT_NE(Collapsed(configured.output)
                .find("production target internal_handler links the test-only "
                      "library platform_pg_testing (internal_handler -> platform_pg_testing)"),
            std::string::npos)
      << configured.output;
}

}  // namespace

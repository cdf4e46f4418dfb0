// The pipeline as a service: the same HTML as the function; and its bounds, with a stand-in
// highlighter that holds a worker until the test lets it go: a full queue refuses at once
// (503), a caller waits no longer than its limit, a cancelled caller stops waiting.

#include "internal/services/body/body.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "internal/interfaces/outcomes.h"

namespace blog::services::body {
namespace {

using platform::async::Context;

TEST(BodyTest, Renders) {
  auto pipeline = Init({});
  ASSERT_TRUE(pipeline) << pipeline.error().Text();
  auto html =
      (*pipeline)->Render(Context::Background(), {models::SourceFormat::kMarkdown, "## Да"});
  ASSERT_TRUE(html) << html.error().Text();
  EXPECT_EQ(*html,
            "<h2 id=\"da\">Да<a class=\"heading-anchor\" href=\"#da\" aria-hidden=\"true\" "
            "tabindex=\"-1\">#</a></h2>\n");
}

// A highlighter that says it started (a line in a file) and then waits until the test lets it
// go (a file "open" appears).
class HeldWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/body-test.XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    std::ofstream(dir_ + "/program") << "#!/bin/sh\n"
                                        "echo started >> "
                                     << dir_
                                     << "/started\n"
                                        "while [ ! -e "
                                     << dir_
                                     << "/open ]; do /bin/sleep 0.01; done\n"
                                        "printf '<pre><tt>'; /bin/cat; printf '</tt></pre>'\n";
    ::chmod((dir_ + "/program").c_str(), 0700);
  }
  void TearDown() override {
    Release();
    std::system(("rm -rf " + dir_).c_str());
  }

  Options Held() const {
    return {.workers = 1,
            .queue = 1,
            .wait = std::chrono::seconds(20),
            .highlighter = dir_ + "/program"};
  }
  static models::Source Code(const std::string& code) {
    return {models::SourceFormat::kMarkdown, "```go\n" + code + "\n```\n"};
  }
  // Waits until the program has started (it writes a line first thing).
  void WaitStarted() {
    while (::access((dir_ + "/started").c_str(), F_OK) != 0) std::this_thread::yield();
  }
  void Release() {
    if (!dir_.empty()) std::ofstream(dir_ + "/open") << "";
  }

  std::string dir_;
};

TEST_F(HeldWorker, AFullQueueRefusesAtOnceAndTheRestFinish) {
  auto pipeline = Init(Held());
  ASSERT_TRUE(pipeline) << pipeline.error().Text();
  auto first = std::async(std::launch::async, [&] {
    return (*pipeline)->Render(Context::Background(), Code("first"));
  });
  WaitStarted();
  // The worker holds the first body; of two more, one finds room in its queue of one and
  // waits, the other is refused at once.
  std::mutex mu;
  std::condition_variable changed;
  std::vector<platform::error::Result<std::string>> done;
  auto post = [&](const std::string& code) {
    auto html = (*pipeline)->Render(Context::Background(), Code(code));
    std::lock_guard lock(mu);
    done.push_back(std::move(html));
    changed.notify_all();
  };
  std::thread second(post, "again"), third(post, "again");
  {
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return !done.empty(); });
    ASSERT_FALSE(done[0]);
    EXPECT_TRUE(platform::error::Is(done[0].error(), interfaces::ErrUnavailable()));
    EXPECT_EQ(done[0].error().Text(),
              "body: every worker is busy: database busy: no connection free");
  }
  Release();
  second.join();
  third.join();
  auto a = first.get();
  ASSERT_TRUE(a) << a.error().Text();
  EXPECT_EQ(*a, "<pre><code class=\"language-go\">first\n</code></pre>\n");
  ASSERT_EQ(done.size(), 2u);
  ASSERT_TRUE(done[1]) << done[1].error().Text();
  EXPECT_EQ(*done[1], "<pre><code class=\"language-go\">again\n</code></pre>\n");
}

TEST_F(HeldWorker, ACallerWaitsNoLongerThanItsLimit) {
  Options options = Held();
  options.wait = std::chrono::seconds(1);
  auto pipeline = Init(options);
  ASSERT_TRUE(pipeline) << pipeline.error().Text();
  auto html = (*pipeline)->Render(Context::Background(), Code("slow"));
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error().Text(), "body: no result within 1 s");
  Release();  // before the pipeline ends, which lets its running body finish
}

}  // namespace
}  // namespace blog::services::body

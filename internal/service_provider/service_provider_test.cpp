/*
 * Checks Init from start to finish: a missing settings file, a database that cannot be reached,
 * and a full start on a fresh test database. Each test sets the command line before calling Init,
 * because the configuration is read from there. The last test also uses a transaction that is
 * rolled back to show that the repositories and the transactor work on one database handle.
 */
#include "internal/service_provider/service_provider.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/article_tag_repository.h"
#include "internal/interfaces/env.h"
#include "internal/interfaces/tag_repository.h"
#include "internal/interfaces/transactor.h"
#include "internal/services/env/env.h"
#include "tests/support/test_database.h"

namespace blog::service_provider {
namespace {

// The process id in the name keeps test processes running at the same time from overwriting each
// other's files.
std::filesystem::path TempFile(const std::string& name, const std::string& text) {
  auto path = std::filesystem::temp_directory_path() /
              ("service_provider_test_" + std::to_string(::getpid()) + "_" + name);
  // The stream is a temporary, destroyed at the end of this statement, so the text is written and
  // the file closed before the path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(ServiceProvider, SettingsErrorIsReturnedUnchanged) {
  const std::string missing = "/nonexistent-dir/blog.env";
  // Here the flag and its value are two arguments; InitWith uses the joined form, -config=path.
  std::vector<const char*> argv{"app", "-config", missing.c_str()};
  services::env::SetCommandLine(static_cast<int>(argv.size()), argv.data());
  auto provider = Init();
  ASSERT_FALSE(provider);
  EXPECT_EQ(provider.error().Text(), "open " + missing + ": no such file or directory");
}

// The settings of a fresh test database, as .env lines.
std::string DatabaseSettings(const tests::TestDatabase& db) {
  return "DB_HOST=" + db.Host() + "\nDB_PORT=" + db.Port() + "\nDB_NAME=" + db.Name() +
         "\nDB_USER=" + db.User() + "\nDB_PASSWORD=" + db.Password() + "\n";
}

// Writes the settings to a temporary file, points the command line at it and runs Init. The file
// is removed whether Init succeeds or fails, so the provider must have read all it needs from it
// by then.
platform::error::Result<std::shared_ptr<const interfaces::ServiceProvider>> InitWith(
    const std::string& name, const std::string& settings) {
  auto path = TempFile(name, settings);
  const std::string config = "-config=" + path.string();
  // argv holds bare pointers into config, which therefore has to stay alive until Init returns.
  std::vector<const char*> argv{"app", config.c_str()};
  services::env::SetCommandLine(static_cast<int>(argv.size()), argv.data());
  auto provider = Init();
  std::filesystem::remove(path);
  return provider;
}

TEST(ServiceProvider, UnreachableDatabaseIsTheClientsError) {
  // Nothing listens on port 1 of the loopback address.
  auto provider = InitWith("down.env", "DB_HOST=127.0.0.1\nDB_PORT=1\nDB_NAME=x\nDB_USER=x\n");
  ASSERT_FALSE(provider);
  // Only the address is looked for, so the test does not depend on the rest of the wording.
  EXPECT_NE(provider.error().Text().find("127.0.0.1"), std::string::npos)
      << provider.error().Text();
}

TEST(ServiceProvider, GettersReturnTheSameObjectsOnOneDatabaseHandle) {
  ::unsetenv("APP_PORT");  // the file's value, not the environment's
  auto db = tests::TestDatabase::Create("provider");
  ASSERT_TRUE(db) << db.error().Text();
  auto provider = InitWith("ok.env", "APP_PORT=8123\n" + DatabaseSettings(*db));
  ASSERT_TRUE(provider) << provider.error().Text();
  const auto& p = **provider;
  EXPECT_EQ(p.GetEnvService()->GetAppPort(), "8123");
  // Each getter hands out one object, made at Init: two calls give the same one.
  const auto same = [](const auto& get) {
    // The null check matters: a service that Init forgot to set would also give the same pointer
    // twice.
    const void* first = get().get();
    return first != nullptr && get().get() == first;
  };
  // decltype(auto) keeps the getter's reference; a plain lambda would return a copy of the
  // shared_ptr.
  EXPECT_TRUE(same([&]() -> decltype(auto) { return p.GetEnvService(); }));
  EXPECT_TRUE(same([&]() -> decltype(auto) { return p.GetCacheService(); }));
  EXPECT_TRUE(same([&]() -> decltype(auto) { return p.GetMailerService(); }));
  EXPECT_TRUE(same([&]() -> decltype(auto) { return p.GetMailQueueService(); }));
  EXPECT_TRUE(same([&]() -> decltype(auto) { return p.GetArticleRepository(); }));
  EXPECT_TRUE(same([&]() -> decltype(auto) { return p.GetTagRepository(); }));
  EXPECT_TRUE(same([&]() -> decltype(auto) { return p.GetArticleTagRepository(); }));
  EXPECT_TRUE(same([&]() -> decltype(auto) { return p.GetReaderRepository(); }));
  EXPECT_TRUE(same([&]() -> decltype(auto) { return p.GetTransactor(); }));

  // The repositories and the transactor share the one database handle: calls made with the
  // transaction's context run inside it (a transaction of another handle would be refused),
  // so what they wrote goes with the rollback.
  const auto& tags = *p.GetTagRepository();
  // The body adds a tag, reads through two repositories and deletes through a third, each with the
  // context in, then fails on purpose.
  auto st = p.GetTransactor()->InTransaction(
      platform::async::Context::Background(),
      [&](const platform::async::Context& in) -> platform::error::Status {
        if (auto added = tags.Add(in, {.ID = 0, .Tag = "Go", .URL = "go"}); !added) return added;
        auto inside = tags.GetAll(in);
        if (!inside) return platform::error::Fail(inside.error());
        // The insert is not committed yet, so seeing one tag shows that the read runs in the same
        // transaction. EXPECT is used because ASSERT returns without a value, which a lambda
        // returning Status does not allow.
        EXPECT_EQ(inside->size(), 1u);
        if (auto read = p.GetArticleRepository()->GetAll(in); !read) {
          return platform::error::Fail(read.error());
        }
        // No link has been made for article 1; what counts is that the call is accepted with the
        // transaction's context.
        if (auto links = p.GetArticleTagRepository()->DeleteByArticleID(in, 1); !links) {
          return links;
        }
        // An error from the body makes InTransaction skip the commit, and the same text is
        // expected back below.
        return platform::error::Fail("roll back");
      });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "roll back");
  // Read with a fresh context, outside the transaction: an empty list shows that the insert was
  // undone. Had Add run on a connection of its own, the tag would still be there.
  auto after = tags.GetAll(platform::async::Context::Background());
  ASSERT_TRUE(after) << after.error().Text();
  EXPECT_TRUE(after->empty()) << "the tag written in the transaction stayed";
}

}  // namespace
}  // namespace blog::service_provider

#include "internal/service_provider/service_provider.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "internal/interfaces/env.h"
#include "internal/services/env/env.h"
#include "tests/support/test_database.h"

namespace blog::service_provider {
namespace {

std::filesystem::path TempFile(const std::string& name, const std::string& text) {
  auto path = std::filesystem::temp_directory_path() /
              ("service_provider_test_" + std::to_string(::getpid()) + "_" + name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(ServiceProvider, SettingsErrorIsReturnedUnchanged) {
  const std::string missing = "/nonexistent-dir/blog.env";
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

platform::error::Result<std::shared_ptr<const interfaces::ServiceProvider>> InitWith(
    const std::string& name, const std::string& settings) {
  auto path = TempFile(name, settings);
  const std::string config = "-config=" + path.string();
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
  EXPECT_NE(provider.error().Text().find("127.0.0.1"), std::string::npos)
      << provider.error().Text();
}

TEST(ServiceProvider, GettersReturnTheSameObjects) {
  ::unsetenv("APP_PORT");  // the file's value, not the environment's
  auto db = tests::TestDatabase::Create("provider");
  ASSERT_TRUE(db) << db.error().Text();
  auto provider = InitWith("ok.env", "APP_PORT=8123\n" + DatabaseSettings(*db));
  ASSERT_TRUE(provider) << provider.error().Text();
  const auto& p = **provider;
  EXPECT_EQ(p.GetEnvService()->GetAppPort(), "8123");
  EXPECT_EQ(&p.GetEnvService(), &p.GetEnvService());
  for (const void* service : {static_cast<const void*>(p.GetCacheService().get()),
                              static_cast<const void*>(p.GetMailerService().get()),
                              static_cast<const void*>(p.GetMailQueueService().get()),
                              static_cast<const void*>(p.GetArticleRepository().get()),
                              static_cast<const void*>(p.GetTagRepository().get()),
                              static_cast<const void*>(p.GetArticleTagRepository().get())}) {
    EXPECT_NE(service, nullptr);
  }
  EXPECT_EQ(p.GetArticleRepository().get(), p.GetArticleRepository().get());
  EXPECT_EQ(p.GetCacheService().get(), p.GetCacheService().get());
}

}  // namespace
}  // namespace blog::service_provider

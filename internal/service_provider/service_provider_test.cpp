#include "internal/service_provider/service_provider.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "internal/interfaces/env.h"
#include "internal/services/env/env.h"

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

// LEAD: once the database joins Init, this needs the test database's settings in the file.
TEST(ServiceProvider, GettersReturnTheSameObjects) {
  ::unsetenv("APP_PORT");  // the file's value, not the environment's
  auto path = TempFile("ok.env", "APP_PORT=8123\n");
  const std::string config = "-config=" + path.string();
  std::vector<const char*> argv{"app", config.c_str()};
  services::env::SetCommandLine(static_cast<int>(argv.size()), argv.data());
  auto provider = Init();
  std::filesystem::remove(path);
  ASSERT_TRUE(provider) << provider.error().Text();
  const auto& p = **provider;
  ASSERT_TRUE(p.GetEnvService());
  EXPECT_EQ(p.GetEnvService()->GetAppPort(), "8123");
  EXPECT_EQ(&p.GetEnvService(), &p.GetEnvService());
  EXPECT_EQ(p.GetEnvService().get(), p.GetEnvService().get());
}

}  // namespace
}  // namespace blog::service_provider

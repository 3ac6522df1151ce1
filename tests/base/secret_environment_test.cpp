#include "base/secret_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace mendrel::base {
namespace {

TEST(SecretEnvironment, SecretsLeaveTheEnvironmentAndStayReadable) {
  ::setenv("MENDREL_TEST_API_KEY", "the-key", 1);
  ::setenv("MENDREL_TEST_PLAIN", "plain", 1);
  withdraw_secret_variables();
  EXPECT_EQ(std::getenv("MENDREL_TEST_API_KEY"), nullptr);
  EXPECT_EQ(environment_variable("MENDREL_TEST_API_KEY"), "the-key");
  EXPECT_STREQ(std::getenv("MENDREL_TEST_PLAIN"), "plain");
  EXPECT_EQ(environment_variable("MENDREL_TEST_PLAIN"), "plain");
  EXPECT_EQ(environment_variable("MENDREL_TEST_UNSET"), std::nullopt);
  ::unsetenv("MENDREL_TEST_PLAIN");
}

}  // namespace
}  // namespace mendrel::base

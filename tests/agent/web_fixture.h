// The web tools' tests: a stand-in web server and search page on 127.0.0.1
// (web_stand_in.py), reachable only while the endpoints allow loopback, as the
// test-seam program allows it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/endpoints.h"
#include "support/loopback_endpoints.h"
#include "support/stand_in_process.h"

namespace mendrel::agent::tools::testing {

class WebTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stand_in_ = new mendrel::testing::StandInProcess("agent/web_stand_in.py");
  }
  static void TearDownTestSuite() { delete stand_in_; }
  void SetUp() override {
    ASSERT_TRUE(stand_in_->running());
    allow_loopback(true);
  }
  void TearDown() override { endpoints::replace({}); }

  static void allow_loopback(bool allowed) { mendrel::testing::allow_loopback(allowed); }
  static std::string url(const std::string& path, const std::string& host = "127.0.0.1") {
    return stand_in_->url(path, host);
  }

  static inline mendrel::testing::StandInProcess* stand_in_ = nullptr;
};

}  // namespace mendrel::agent::tools::testing

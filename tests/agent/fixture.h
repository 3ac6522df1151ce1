// An agent test: a real database in a fresh folder, a headless application with the
// real command table and the agent's managed states, and a scripted model endpoint
// that the environment points the agent at.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "agent/message_stream.h"
#include "agent/session_store.h"
#include "support/headless_app.h"
#include "support/model_stand_in.h"
#include "support/temp_dir.h"

namespace mendrel::agent::testing {

using json::Json;
using mendrel::testing::ModelStandIn;

class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto initialized = initialize_database(dir.path() / "data" / "mendrel.sqlite");
    ASSERT_TRUE(initialized) << initialized.error();
    state = *initialized;
    app = mendrel::testing::make_headless_app(dir.path() / "data");
    app->manage(std::make_shared<AppState>(state));
    app->manage(streams);
    ::setenv("MENDREL_AGENT_BASE_URL", model.base_url().c_str(), 1);
    ::setenv("MENDREL_AGENT_API_KEY", "test-key", 1);
    ::setenv("MENDREL_AGENT_MODEL", "stand-in/model", 1);
  }
  void TearDown() override {
    wait_until([&] { return streams->running_workers.load() == 0; }, "the agent workers end");
    for (const char* name :
         {"MENDREL_AGENT_BASE_URL", "MENDREL_AGENT_API_KEY", "MENDREL_AGENT_MODEL"}) {
      ::unsetenv(name);
    }
  }

  static void wait_until(const std::function<bool()>& probe, const std::string& what,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!probe()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timed out waiting until " << what;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Calls a command as the page would; answers the value, or fails the test.
  Json invoke(const std::string& command, Json args) {
    auto outcome = app->invoke(command, std::move(args));
    EXPECT_TRUE(outcome.ok) << command << ": " << outcome.error.dump();
    return outcome.ok ? Json::parse(outcome.json_text) : Json();
  }
  std::string rejection(const std::string& command, Json args) {
    auto outcome = app->invoke(command, std::move(args));
    EXPECT_FALSE(outcome.ok) << command;
    return outcome.error.is_string() ? outcome.error.get<std::string>() : outcome.error.dump();
  }

  // The agent events of one request, once its terminal event has arrived.
  std::vector<Json> events_until_end(const std::string& request_id) {
    std::vector<Json> seen;
    wait_until(
        [&] {
          for (auto& event : app->take_events()) received.push_back(std::move(event));
          seen.clear();
          for (const auto& event : received) {
            if (event.name == "agent:message-event" && event.payload["requestId"] == request_id) {
              seen.push_back(event.payload);
            }
          }
          if (seen.empty()) return false;
          const auto type = seen.back()["type"];
          return type == "complete" || type == "error" || type == "aborted";
        },
        "request " + request_id + " ends");
    return seen;
  }

  std::string store_text() const {
    std::ifstream file(agent_store_path(state.database_path), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  mendrel::testing::TempDir dir;
  AppState state;
  std::unique_ptr<platform::HeadlessApp> app;
  std::shared_ptr<AgentStreamState> streams = std::make_shared<AgentStreamState>();
  ModelStandIn model;
  std::vector<platform::EmittedEvent> received;  // every event taken from the app so far
};

inline std::vector<std::string> types_of(const std::vector<Json>& events) {
  std::vector<std::string> types;
  for (const auto& event : events) types.push_back(event["type"]);
  return types;
}

}  // namespace mendrel::agent::testing

// The workspace fixture with its disk workspace moved into a folder of its own (so the
// database file lies beside it, not in it), and a runner that sends one tool call
// {name, arguments, context} through the dispatcher, as the turn does.
#pragma once

#include "agent/tools/dispatch.h"
#include "workspace/fixture.h"

namespace mendrel::agent::tools {

// What a call answered, printed in full when an expectation fails.
inline std::ostream& operator<<(std::ostream& out, const ToolOutcome& outcome) {
  return out << "error: " << outcome.error.value_or("(none)")
             << "\nresult: " << outcome.result.dump(2);
}

}  // namespace mendrel::agent::tools

namespace mendrel::agent::tools::testing {

class ToolTest : public workspace::testing::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    root = make_folder("ws");
  }

  ToolContext disk() const { return {"filesystem", root.string(), std::nullopt}; }
  ToolContext database(const std::string& workspace_id = "w1") const {
    return {"database", "mendrel-db://root/" + workspace_id, std::nullopt};
  }

  ToolOutcome run(const std::string& name, const Json& input, const ToolContext& context) {
    return execute_agent_tool({name, Json{{"input", input}}.dump()}, state, context);
  }
  // A call that must succeed: its result.
  Json ok(const std::string& name, const Json& input, const ToolContext& context) {
    auto outcome = run(name, input, context);
    EXPECT_FALSE(outcome.error) << name << " " << input.dump() << "\n" << outcome;
    return outcome.result;
  }
  // A call that must fail: its error text.
  std::string error(const std::string& name, const Json& input, const ToolContext& context) {
    auto outcome = run(name, input, context);
    EXPECT_TRUE(outcome.error) << name << " " << input.dump() << "\n" << outcome;
    return outcome.error.value_or("");
  }
};

}  // namespace mendrel::agent::tools::testing

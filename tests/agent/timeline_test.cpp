/*
 * Checks the JSON items that describe tool calls and reasoning on the timeline. The running and
 * finished items of one call get the same id, so the later can replace the earlier.
 */
#include "agent/timeline.h"

#include <gtest/gtest.h>

namespace mendrel::agent {
namespace {

using json::Json;

// The inner braces list the arguments before the name, the reverse of this helper's parameters.
ChatToolCall call(std::string id, std::string name, std::string arguments) {
  return {std::move(id), {std::move(arguments), std::move(name)}, "function"};
}

TEST(Timeline, ToolItemsShareTheirSluggedId) {
  // The colon and the blank in the id become "-", while the underscore stays.
  const auto read = call("call_9f:x y", "read_file", R"({"input":{"path":"  notes/a.md "}})");
  const Json running = running_tool_item(read);
  EXPECT_EQ(running, Json({{"action", "Read file"},
                           {"detail", read.function.arguments},
                           {"icon", "file-text"},
                           {"id", "tool-call_9f-x-y"},
                           {"openable", true},
                           {"status", "running"},
                           {"summary", "notes/a.md"}}));
  // On success the detail is the result written as JSON, hence the quotes; on error the message
  // takes its place.
  const Json done = agent_timeline_item(read, "success", Json("text"), std::nullopt);
  EXPECT_EQ(done["id"], running["id"]);
  EXPECT_EQ(done["detail"], "\"text\"");
  const Json failed =
      agent_timeline_item(read, "error", {{"error", "boom"}, {"ok", false}}, "boom");
  EXPECT_EQ(failed["detail"], "boom");
  EXPECT_EQ(failed["status"], "error");

  // The two-byte letter becomes one "-", giving "tool--".
  const Json unknown = running_tool_item(call("é", "webfetch", "{}"));
  EXPECT_EQ(unknown["action"], "Run tool");
  EXPECT_EQ(unknown["icon"], "terminal");
  EXPECT_EQ(unknown["summary"], nullptr);
  EXPECT_EQ(unknown["id"], "tool--");
}

TEST(Timeline, ReasoningItemsAndDetailCap) {
  // Blank reasoning keeps its text but cannot be opened.
  const Json running = reasoning_timeline_item("tool-thinking-1", "  \n", "running");
  EXPECT_EQ(running["openable"], false);
  EXPECT_EQ(running["detail"], "  \n");
  EXPECT_EQ(running["summary"], "Reasoning in progress");
  EXPECT_EQ(reasoning_timeline_item("x", "why", "success")["summary"], "Reasoning complete");

  // The cap counts characters, not bytes: 8000 two-byte letters, 16000 bytes, still fit whole.
  std::string exact;
  for (int i = 0; i < 8000; ++i) exact += "é";
  EXPECT_EQ(cap_detail_text(exact), exact);
  EXPECT_EQ(cap_detail_text(exact + "x"), exact + "\n...truncated for display");
}

}  // namespace
}  // namespace mendrel::agent

/*
 * Pins down how agent records are read from JSON and written back, including the exact error
 * texts. Requests and attachments are read from JSON values, while the store and the chat replies
 * are read from text, where errors can also name a position. The store is read, written and read
 * again to show that its text is stable. Chat replies are checked mainly for being accepted or
 * refused, since one bad field refuses the whole reply.
 */
#include "agent/records.h"

#include <gtest/gtest.h>

#include "agent/chat_records.h"

namespace mendrel::agent {
namespace {

using json::Json;

// Turns the outcome into one string, ok or the error text, so that accepted and refused payloads
// fit in the same table.
template <class T>
std::string value_error(const Json& value) {
  auto read = json::read_value<T>(value);
  return read ? "ok" : read.error();
}

// Same as value_error but starting from text, so it also meets faults that a parsed value cannot
// show, such as duplicate keys and trailing characters.
template <class T>
std::string text_error(std::string_view text) {
  auto read = json::read_text<T>(text);
  return read ? "ok" : read.error();
}

TEST(AgentRecords, RequestsAreReadByTheRecordRules) {
  struct Case {
    const char* name;
    Json payload;
    std::string error;
  };
  // Leaving attachments out is fine, but an explicit null is refused. Records may also come as
  // arrays, read by position: attachments, context, message, model, sessionId, then a sixth
  // element that may be missing. An empty array reports length 1 rather than 0, because the absent
  // first element is tolerated and the second is the first one missed.
  const std::vector<Case> cases = {
      {"defaults", {{"message", "hi"}, {"model", "pro"}, {"sessionId", "s"}}, "ok"},
      {"null attachments",
       {{"attachments", nullptr}, {"message", "hi"}, {"model", "pro"}, {"sessionId", "s"}},
       "invalid type: null, expected a sequence"},
      {"no message", {{"model", "pro"}, {"sessionId", "s"}}, "missing field `message`"},
      {"attachment without status",
       {{"attachments", {{{"mimeType", "x"}, {"name", "n"}}}},
        {"message", "hi"},
        {"model", "pro"},
        {"sessionId", "s"}},
       "missing field `status`"},
      {"key in other case",
       {{"message", "hi"}, {"model", "pro"}, {"sessionid", "s"}},
       "missing field `sessionId`"},
      {"short attachment array",
       {{"attachments", Json::array({Json::array({"a.png", "image/png"})})},
        {"message", "m"},
        {"model", "pro"},
        {"sessionId", "s"}},
       "invalid length 2, expected struct AgentAttachmentSummary with 3 elements"},
      {"long attachment array",
       {{"attachments", Json::array({Json::array({"a", "b", "c", "d"})})},
        {"message", "m"},
        {"model", "pro"},
        {"sessionId", "s"}},
       "invalid length 4, expected fewer elements in array"},
      {"array form", Json::array({Json::array(), nullptr, "m", "pro", "s"}), "ok"},
      {"empty array", Json::array(),
       "invalid length 1, expected struct AgentSendMessageRequest with 6 elements"},
      {"selected text of another kind",
       {{"context", {{"selectedText", 5}}}, {"message", "m"}, {"model", "pro"}, {"sessionId", "s"}},
       "invalid type: integer `5`, expected a string"},
      {"not a record", "text",
       "invalid type: string \"text\", expected struct AgentSendMessageRequest"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_error<AgentSendMessageRequest>(c.payload), c.error) << c.name;
  }

  // Array elements follow the order mimeType, name, status, so the file name is the second one.
  auto array_form =
      json::read_value<AgentAttachmentSummary>(Json::array({"image/png", "a.png", "ready"}));
  ASSERT_TRUE(array_form);
  EXPECT_EQ(array_form->name, "a.png");
  // Unknown keys are skipped, and a null selectedText reads as an absent one.
  auto context = json::read_value<AgentRuntimeContext>({{"workspaceType", "filesystem"},
                                                        {"workspaceRootPath", "/w"},
                                                        {"extra", 1},
                                                        {"selectedText", nullptr}});
  ASSERT_TRUE(context);
  EXPECT_EQ(context->workspace_root_path, "/w");
  EXPECT_FALSE(context->selected_text);
  EXPECT_EQ(Json(*context)["currentFilePath"], nullptr);
}

// The message keys stand in nearly reverse order, so the order test cannot pass by echoing the
// input. The negative createdAt and the two null fields are there for the checks on the written
// text.
constexpr std::string_view kStoredExchange = R"({
  "sessions": [
    {
      "createdAt": -5,
      "id": "session-1",
      "messages": [
        {
          "webSearch": false,
          "toolCalls": [],
          "status": "complete",
          "reasoningContent": null,
          "prompt": "q",
          "model": "lite",
          "id": "message-1",
          "attachments": [],
          "answer": "a",
          "responseParts": [{"type": "text", "id": "p", "content": "a"}]
        }
      ],
      "name": "Session 1",
      "updatedAt": 7,
      "workspaceKey": "brainstorm",
      "workspaceRootPath": null,
      "workspaceType": "none"
    }
  ]
})";

TEST(AgentRecords, TheStoreIsWrittenBackInDeclarationOrder) {
  auto store = json::read_text<AgentStore>(kStoredExchange);
  ASSERT_TRUE(store) << store.error();
  const std::string text = write_store_text(*store);
  // Writing what was just written must give the same text, or a stored file would change with
  // every load and save.
  EXPECT_EQ(write_store_text(*json::read_text<AgentStore>(text)), text);
  EXPECT_NE(text.find("\"createdAt\": -5"), std::string::npos);
  EXPECT_NE(text.find("\"workspaceRootPath\": null"), std::string::npos);
  // The two nulls are treated differently: workspaceRootPath is written as null, while
  // reasoningContent is left out.
  EXPECT_EQ(text.find("reasoningContent"), std::string::npos);
  // The part was given as type, id, content and comes out sorted by key. The match includes the
  // indentation: the part's keys are seven levels deep at two spaces each, hence 14 spaces.
  EXPECT_NE(text.find(R"("content": "a",
              "id": "p",
              "type": "text")"),
            std::string::npos)
      << text;
  const std::vector<std::string> order = {"answer", "attachments", "id",
                                          "model",  "prompt",      "responseParts",
                                          "status", "toolCalls",   "webSearch"};
  // Each search starts at the previous match, so a key that comes too early is not found. Starting
  // at answer keeps an id written before the message from matching.
  std::size_t at = text.find("\"answer\"");
  for (const auto& key : order) {
    const std::size_t next = text.find("\"" + key + "\"", at);
    ASSERT_NE(next, std::string::npos) << key;
    at = next;
  }
}

TEST(AgentRecords, AStoreTextFailsWhole) {
  std::string without_web_search(kStoredExchange);
  // 19 is the length of the removed text, comma included, so what remains is still valid JSON and
  // only the missing field can be at fault.
  without_web_search.replace(without_web_search.find("\"webSearch\": false,"), 19, "");
  EXPECT_TRUE(
      text_error<AgentStore>(without_web_search).starts_with("missing field `webSearch` at line"));
  EXPECT_TRUE(text_error<AgentStore>(R"({"sessions": [{"id": "a", "id": "b"}]})")
                  .starts_with("duplicate field `id` at line"));
  EXPECT_TRUE(text_error<AgentStore>(R"({"sessions": []} {})").starts_with("trailing characters"));
  // Times are signed whole numbers: the -5 in kStoredExchange is read, but 1.5 is refused instead
  // of being cut.
  EXPECT_TRUE(
      text_error<AgentStore>(
          R"({"sessions": [{"createdAt": 1.5, "id": "a", "messages": [], "name": "n", "updatedAt": 1, "workspaceKey": "k", "workspaceType": "none"}]})")
          .starts_with("invalid type: floating point `1.5`, expected i64"));
  // The brackets are balanced, so depth is the only fault. The 130 arrays sit inside the levels of
  // the store itself, and 15 is the length of the text they replace.
  const std::string deep = std::string(130, '[') + std::string(130, ']');
  std::string nested(kStoredExchange);
  nested.replace(nested.find("\"toolCalls\": []"), 15, "\"toolCalls\": " + deep);
  EXPECT_NE(text_error<AgentStore>(nested).find("recursion limit exceeded"), std::string::npos);
}

TEST(ChatRecords, RepliesAreToleratedOrRefusedAsAWhole) {
  struct Case {
    const char* name;
    const char* body;
    bool accepted;
  };
  // A null content is accepted but a null tool_calls is not, although that key may be left out. A
  // tool call in array form is read as id, function, type. Empty choices are accepted too, so code
  // that takes the first choice must check that there is one.
  const std::vector<Case> cases = {
      {"content only", R"({"choices":[{"message":{"content":"hi"}}]})", true},
      {"metadata skipped",
       R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":null,"tool_calls":[{"index":0,"id":"c","type":"function","function":{"name":"read_file","arguments":"{}"}}]}}]})",
       true},
      {"null tool calls", R"({"choices":[{"message":{"content":"a","tool_calls":null}}]})", false},
      {"content as parts", R"({"choices":[{"message":{"content":[{"type":"text"}]}}]})", false},
      {"arguments as object",
       R"({"choices":[{"message":{"tool_calls":[{"id":"c","type":"function","function":{"name":"n","arguments":{}}}]}}]})",
       false},
      {"tool call as array",
       R"({"choices":[{"message":{"tool_calls":[["c",{"arguments":"{}","name":"n"},"function"]]}}]})",
       true},
      {"short tool call array", R"({"choices":[{"message":{"tool_calls":[["c","function"]]}}]})",
       false},
      {"no choices key", R"({})", false},
      {"empty choices", R"({"choices":[]})", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::read_text<ChatCompletionResponse>(c.body).has_value(), c.accepted) << c.name;
  }
  auto reply = json::read_text<ChatCompletionResponse>(
      R"({"choices":[{"message":{"reasoning":"r","reasoning_content":null,"reasoning_details":[{"text":"d"}],"tool_calls":[{"id":"c","type":"function","function":{"name":"read_file","arguments":"{}"},"extra":1}]}}]})");
  ASSERT_TRUE(reply);
  const auto& message = reply->choices[0].message;
  // The reasoning is kept as a JSON value, and a null reasoning_content counts as absent.
  EXPECT_EQ(message.reasoning, Json("r"));
  EXPECT_FALSE(message.reasoning_content);
  // Unknown keys such as extra are dropped on reading, and the arguments stay a string holding
  // JSON text rather than becoming an object.
  EXPECT_EQ(json::write_compact(Json(message.tool_calls[0])),
            R"({"function":{"arguments":"{}","name":"read_file"},"id":"c","type":"function"})");
}

}  // namespace
}  // namespace mendrel::agent

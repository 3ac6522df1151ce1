#include <gtest/gtest.h>

#include "base/json_record.h"

namespace mendrel::json {
namespace {

// Small records shaped like the program's own: required, optional, defaulted,
// nested and list fields.
struct Attachment {
  std::string mime_type, name, status;
  static constexpr auto json_fields() {
    return record("AgentAttachmentSummary", required("mimeType", &Attachment::mime_type),
                  required("name", &Attachment::name), required("status", &Attachment::status));
  }
};

struct Context {
  std::optional<std::string> current_file_path, selected_text;
  static constexpr auto json_fields() {
    return record("AgentRuntimeContext", nullable("currentFilePath", &Context::current_file_path),
                  optional("selectedText", &Context::selected_text));
  }
};

struct Request {
  std::vector<Attachment> attachments;
  std::optional<Context> context;
  std::string message, model, session_id;
  bool web_search = false;
  static constexpr auto json_fields() {
    using R = Request;
    return record("AgentSendMessageRequest", defaulted("attachments", &R::attachments),
                  optional("context", &R::context), required("message", &R::message),
                  required("model", &R::model), required("sessionId", &R::session_id),
                  defaulted("webSearch", &R::web_search));
  }
};

struct Session {
  std::int64_t created_at = 0;
  std::string id;
  std::vector<Json> parts;
  static constexpr auto json_fields() {
    return record("AgentStoredSession", required("createdAt", &Session::created_at),
                  required("id", &Session::id), defaulted("responseParts", &Session::parts));
  }
};

struct Typography {
  std::string family = "inter";
  std::int64_t size = 16;
  double line_height = 1.75;
  static constexpr auto json_fields() {
    return record("TypographySettings", defaulted("editorFontFamily", &Typography::family),
                  defaulted("editorFontSize", &Typography::size),
                  defaulted("editorLineHeight", &Typography::line_height));
  }
};

struct CommittedFiles {
  std::map<std::string, std::string> committed_files;
  static constexpr auto json_fields() {
    return record("VersionLocalState",
                  required("committed_files", &CommittedFiles::committed_files));
  }
};

template <class T>
std::string value_error(const Json& value) {
  auto result = read_value<T>(value);
  return result ? "(read)" : result.error();
}

template <class T>
std::string text_error(std::string_view text) {
  auto result = read_text<T>(text);
  return result ? "(read)" : result.error();
}

TEST(JsonRecords, ValueFormErrorsCarryNoPosition) {
  struct Case {
    Json value;
    std::string expected;
  };
  const Json ok = {{"message", "hi"}, {"model", "pro"}, {"sessionId", "s"}};
  auto with = [&](const char* key, Json value) {
    Json copy = ok;
    copy[key] = std::move(value);
    return copy;
  };
  const Case cases[] = {
      {5, "invalid type: integer `5`, expected struct AgentSendMessageRequest"},
      {nullptr, "invalid type: null, expected struct AgentSendMessageRequest"},
      {"x", "invalid type: string \"x\", expected struct AgentSendMessageRequest"},
      {{{"message", "hi"}, {"model", "pro"}}, "missing field `sessionId`"},
      {{{"sessionid", "s"}, {"message", "hi"}, {"model", "pro"}}, "missing field `sessionId`"},
      {Json::object(), "missing field `message`"},
      {with("attachments", nullptr), "invalid type: null, expected a sequence"},
      {with("attachments", Json::array({{{"mimeType", "a"}, {"name", "b"}}})),
       "missing field `status`"},
      {with("attachments", Json::array({Json::array({"a.png", "image/png"})})),
       "invalid length 2, expected struct AgentAttachmentSummary with 3 elements"},
      {with("attachments", Json::array({Json::array({"a", "b", "c", "d"})})),
       "invalid length 4, expected fewer elements in array"},
      {with("context", {{"selectedText", 5}}), "invalid type: integer `5`, expected a string"},
      {with("webSearch", nullptr), "invalid type: null, expected a boolean"},
      {with("message", 1.5), "invalid type: floating point `1.5`, expected a string"},
      {with("message", Json::object()), "invalid type: map, expected a string"},
      {Json::array(), "invalid length 1, expected struct AgentSendMessageRequest with 6 elements"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(value_error<Request>(test.value), test.expected) << test.value.dump();
  }
}

TEST(JsonRecords, FieldsTakeDefaultsNoneAndSkipUndeclaredKeys) {
  auto request = read_value<Request>(
      {{"message", "hi"}, {"model", "pro"}, {"sessionId", "s"}, {"context", nullptr}, {"x", {1}}});
  ASSERT_TRUE(request.has_value()) << request.error();
  EXPECT_TRUE(request->attachments.empty());
  EXPECT_FALSE(request->web_search);
  EXPECT_FALSE(request->context.has_value());

  auto array_form =
      read_value<Request>(Json::array({Json::array({Json::array({"image/png", "a.png", "ready"})}),
                                       {{"selectedText", nullptr}, {"extra", 1}},
                                       "hi",
                                       "pro",
                                       "s"}));
  ASSERT_TRUE(array_form.has_value()) << array_form.error();
  EXPECT_EQ(array_form->attachments.at(0).name, "a.png");
  EXPECT_EQ(array_form->attachments.at(0).status, "ready");
  ASSERT_TRUE(array_form->context.has_value());
  EXPECT_FALSE(array_form->context->selected_text.has_value());

  auto typography = read_value<Typography>(Json::array({"system", 18}));
  ASSERT_TRUE(typography.has_value());
  EXPECT_EQ(typography->family, "system");
  EXPECT_EQ(typography->size, 18);
  EXPECT_EQ(typography->line_height, 1.75);
  EXPECT_EQ(read_value<Typography>({{"editorLineHeight", 2}})->line_height, 2.0);
  EXPECT_EQ(read_value<Typography>({{"EditorFontSize", 20}})->size, 16);
}

TEST(JsonRecords, NumbersOutsideTheirKind) {
  struct Case {
    Json value;
    std::string expected;
  };
  const Case cases[] = {
      {16.5, "invalid type: floating point `16.5`, expected i64"},
      {16.0, "invalid type: floating point `16.0`, expected i64"},
      {9223372036854775808ull, "invalid value: integer `9223372036854775808`, expected i64"},
      {"16", "invalid type: string \"16\", expected i64"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(value_error<Typography>({{"editorFontSize", test.value}}), test.expected);
  }
  EXPECT_EQ(read_value<Typography>({{"editorFontSize", -5}})->size, -5);
  std::uint16_t port = 0;
  EXPECT_EQ(read_json(Node::from_json(-1), port).error(),
            "invalid value: integer `-1`, expected u16");
  EXPECT_EQ(read_json(Node::from_json(70000), port).error(),
            "invalid value: integer `70000`, expected u16");
}

TEST(JsonRecords, TextFormErrorsEndWithThePosition) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"createdAt": 1, "id": "a", "id": "b"})", "duplicate field `id` at line 1 column 32"},
      {"{\"createdAt\": 1}", "missing field `id` at line 1 column 16"},
      {"{\n  \"createdAt\": 1.5,\n  \"id\": \"a\"\n}",
       "invalid type: floating point `1.5`, expected i64 at line 2 column 18"},
      {R"({"createdAt": 1, "id": "a"} {})", "trailing characters at line 1 column 29"},
      {R"([1, "a", [], 4])", "trailing characters at line 1 column 14"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"id\": ", "EOF while parsing a value at line 1 column 7"},
      {R"({"id": "a)", "EOF while parsing a string at line 1 column 9"},
      {R"({"id" "a"})", "expected `:` at line 1 column 7"},
      {R"({"id": "a",})", "trailing comma at line 1 column 12"},
      {R"({"id": "a" "b"})", "expected `,` or `}` at line 1 column 12"},
      {R"({id: 1})", "key must be a string at line 1 column 2"},
      {R"({"id": tru})", "expected ident at line 1 column 11"},
      {R"({"id": x})", "expected value at line 1 column 8"},
      {R"({"id": "\q"})", "invalid escape at line 1 column 10"},
      {R"({"createdAt": 01})", "invalid number at line 1 column 16"},
      {R"({"createdAt": 1e999})", "number out of range at line 1 column 19"},
      {"{\"id\": \"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at "
       "line 1 column 10"},
      {R"({"responseParts": [1,]})", "trailing comma at line 1 column 22"},
      {R"({"responseParts": [1 2]})", "expected `,` or `]` at line 1 column 22"},
      {std::string(128, '[') + std::string(128, ']'),
       "invalid type: sequence, expected i64 at "
       "line 1 column 2"},
      {std::string(129, '[') + std::string(129, ']'),
       "recursion limit exceeded at line 1 column "
       "129"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(text_error<Session>(test.text), test.expected) << test.text;
  }
}

TEST(JsonRecords, NestedRecordAndMapRules) {
  // A repeated path inside a map keeps its last value; a repeated record field is refused.
  auto state = read_text<CommittedFiles>(R"({"committed_files": {"b": "1", "a": "2", "b": "3"}})");
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(state->committed_files, (std::map<std::string, std::string>{{"a", "2"}, {"b", "3"}}));
  EXPECT_EQ(
      text_error<CommittedFiles>("[]"),
      "invalid length 0, expected struct VersionLocalState with 1 element at line 1 column 2");
  EXPECT_EQ(text_error<Request>(
                R"({"message":"m","model":"p","sessionId":"s","attachments":[{"mimeType":"a",)"
                R"("name":"b","status":"c","name":"d"}]})"),
            "duplicate field `name` at line 1 column 104");
  EXPECT_EQ(text_error<Request>("  \n "), "EOF while parsing a value at line 2 column 1");
}

TEST(JsonRecords, AnyJsonIsKeptWithSortedKeysAndLastDuplicate) {
  auto session = read_text<Session>(
      R"({"createdAt": -5, "id": "a", "responseParts": [{"type": "t", "id": 1, "content": "c", "id": 2}]})");
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_EQ(session->created_at, -5);
  EXPECT_EQ(write_compact(session->parts.at(0)), R"({"content":"c","id":2,"type":"t"})");
}

TEST(JsonRecords, WrittenFromTheSameTableAndReadBack) {
  Request request;
  request.attachments = {{"image/png", "a.png", "ready"}};
  request.message = "hi";
  request.model = "pro";
  request.session_id = "s";
  // No context: an optional field is left out, a nullable one is written as null.
  EXPECT_EQ(write_compact(Json(request)),
            R"({"attachments":[{"mimeType":"image/png","name":"a.png","status":"ready"}],)"
            R"("message":"hi","model":"pro","sessionId":"s","webSearch":false})");
  request.context = Context{};
  EXPECT_EQ(write_compact(Json(request)["context"]), R"({"currentFilePath":null})");
  request.context->selected_text = "x";
  request.web_search = true;

  auto again = read_value<Request>(Json(request));
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(Json(*again), Json(request));
  EXPECT_EQ(again->context->selected_text, "x");
  EXPECT_EQ(Json(std::vector<Attachment>{{"a", "b", "c"}}),
            Json::parse(R"([{"mimeType":"a","name":"b","status":"c"}])"));
}

TEST(JsonText, StringsDecodeAndInvalidUtf8IsReplaced) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {R"("\u00e9\n\/\"")", "\xC3\xA9\n/\""},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud83d x")", "\xEF\xBF\xBD x"},
      {"\"a\xFF\xC3\"", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\xED\xA0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& test : cases) {
    auto value = parse(test.text);
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(value->get<std::string>(), test.expected);
  }
  EXPECT_EQ(write_compact(Json("a\xFF")), "\"a\xEF\xBF\xBD\"");
}

TEST(JsonText, NumbersKeepTheirKind) {
  EXPECT_TRUE(parse("18446744073709551615")->is_number_unsigned());
  EXPECT_TRUE(parse("-9223372036854775808")->is_number_integer());
  EXPECT_TRUE(parse("18446744073709551616")->is_number_float());
  EXPECT_TRUE(parse("2.0")->is_number_float());
  EXPECT_EQ(parse("1e-400")->get<double>(), 0.0);
  EXPECT_EQ(describe_value(*parse("1e2")), "floating point `100.0`");
  EXPECT_EQ(describe_value(*parse("\"a\\\"b\"")), "string \"a\\\"b\"");
}

TEST(JsonText, WritersCompactAndPrettyWithTwoSpaces) {
  const Json value = {{"b", Json::array()}, {"a", {{"x", "\x01\x7f/"}}}};
  EXPECT_EQ(write_compact(value), "{\"a\":{\"x\":\"\\u0001\x7f/\"},\"b\":[]}");
  EXPECT_EQ(write_pretty(value),
            "{\n  \"a\": {\n    \"x\": \"\\u0001\x7f/\"\n  },\n  \"b\": []\n}");
}

}  // namespace
}  // namespace mendrel::json

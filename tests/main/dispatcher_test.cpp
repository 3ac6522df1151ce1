/*
 * Pins how a command name and its arguments become one reply: the name is looked up, the inputs
 * are read, the handler runs, and its result or error goes to resolve or reject. Some tests send
 * calls through the headless app. Others fill a local CommandTable with small handlers and build
 * the Invocation by hand, which lets them watch ordering, result forms and exceptions in
 * isolation.
 */
#include "main/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "database/database.h"
#include "support/headless_app.h"
#include "support/temp_dir.h"

namespace mendrel::commands {
namespace {

class Dispatcher : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::unique_ptr<platform::HeadlessApp> app = testing::make_headless_app(dir.path());

  // Uses EXPECT because gtest's ASSERT macros need a function returning void. A text error comes
  // back without JSON quotes so it can be compared directly; other kinds are dumped.
  std::string rejection(const std::string& command, Json args) {
    auto outcome = app->invoke(command, std::move(args));
    EXPECT_FALSE(outcome.ok) << command << " resolved with " << outcome.json_text;
    return outcome.error.is_string() ? outcome.error.get<std::string>() : outcome.error.dump();
  }
};

TEST_F(Dispatcher, NamesMatchExactly) {
  // Case, surrounding spaces and a mere prefix each prevent a match. The empty name is looked up
  // like the rest and gives "Command  not found" with two spaces.
  for (const std::string name :
       {"Window_is_maximized", " window_is_maximized", "window_is_maximized ", "window_is", ""}) {
    EXPECT_EQ(rejection(name, Json::object()), "Command " + name + " not found");
  }
  EXPECT_TRUE(app->invoke("window_is_maximized", Json::object()).ok);
}

TEST_F(Dispatcher, CommandsWithoutArgumentsIgnoreWhateverComes) {
  // Even a fullscreen key of the wrong type does no harm, since this command reads no arguments.
  for (const Json& args :
       {Json::object(), Json(nullptr), Json::array({1}), Json("x"), Json{{"fullscreen", "junk"}}}) {
    auto outcome = app->invoke("window_is_fullscreen", args);
    EXPECT_TRUE(outcome.ok) << args.dump();
    EXPECT_EQ(outcome.json_text, "false");
  }
}

// Null, an array, a text and a number are each reported as a missing key, not as a wrong type.
TEST_F(Dispatcher, ArgumentsThatAreNotAnObjectMissEveryKey) {
  for (const Json& args : {Json(nullptr), Json::array({true}), Json("fullscreen"), Json(1)}) {
    EXPECT_EQ(rejection("window_set_fullscreen", args),
              "invalid args `fullscreen` for command `window_set_fullscreen`: command "
              "window_set_fullscreen missing required key fullscreen");
  }
}

TEST_F(Dispatcher, InputsAreTakenInOrderAndTheFirstFailureAnswers) {
  CommandTable table;
  int runs = 0;
  // The order inside inputs() is both the order in which they are read and the order of the
  // handler's parameters.
  define_command(table, "workspace_rename_entry",
                 inputs(state_input<AppState>("state"), string_arg("filePath"), string_arg("name")),
                 [&](std::shared_ptr<AppState>, std::string, std::string) {
                   ++runs;
                   return Json("renamed");
                 });
  // Calls the table entry directly. Capturing the local answer by reference works because a
  // handler added with define_command replies before the call returns.
  auto run = [&](Json args) {
    Invocation call;
    call.command = "workspace_rename_entry";
    call.args = std::move(args);
    call.app = app.get();
    Json answer;
    call.resolve = [&](std::string text) { answer = Json::parse(text); };
    call.reject = [&](Json error) { answer = {{"rejected", error}}; };
    table.at(call.command)(call);
    return answer;
  };
  // The state comes before the arguments.
  EXPECT_EQ(run(Json::object())["rejected"],
            "state not managed for field `state` on command `workspace_rename_entry`. You must "
            "call `.manage()` before using this command");
  // From here on the state input succeeds, so the following calls reach the argument checks.
  app->manage(std::make_shared<AppState>());
  // With both keys missing only the first is named.
  EXPECT_EQ(run(Json::object())["rejected"],
            "invalid args `filePath` for command `workspace_rename_entry`: command "
            "workspace_rename_entry missing required key filePath");
  EXPECT_EQ(run({{"filePath", "a"}, {"name", 3}})["rejected"],
            "invalid args `name` for command `workspace_rename_entry`: invalid type: integer `3`, "
            "expected a string");
  // None of the failed calls reached the handler.
  EXPECT_EQ(runs, 0);
  // An unknown extra key is ignored.
  EXPECT_EQ(run({{"filePath", "a"}, {"name", "b"}, {"extra", 1}}), "renamed");
  EXPECT_EQ(runs, 1);
}

// Shows the JSON text for each kind of return value: nothing and an empty optional both give null,
// a text is quoted and escaped, and a failed Status rejects with its message.
TEST_F(Dispatcher, ResultFormsAndErrorTexts) {
  CommandTable table;
  define_command(table, "nothing", inputs(), [] {});
  define_command(table, "absent_text", inputs(), [] { return std::optional<std::string>(); });
  define_command(table, "text", inputs(), [] { return Result<std::string>("a\"b"); });
  define_command(table, "failure", inputs(), []() -> Status { return fail("Path is required."); });
  // The invalid byte has to become U+FFFD, the bytes ef bf bd, because JSON text must be valid
  // UTF-8.
  define_command(table, "bad_bytes", inputs(), []() -> Status { return fail("bad \xff name"); });
  auto run = [&](const std::string& name) {
    Invocation call;
    call.command = name;
    std::string answer;
    call.resolve = [&](std::string text) { answer = text; };
    call.reject = [&](Json error) { answer = "rejected " + error.dump(); };
    table.at(name)(call);
    return answer;
  };
  EXPECT_EQ(run("nothing"), "null");
  EXPECT_EQ(run("absent_text"), "null");
  EXPECT_EQ(run("text"), "\"a\\\"b\"");
  EXPECT_EQ(run("failure"), "rejected \"Path is required.\"");
  EXPECT_EQ(run("bad_bytes"), "rejected \"bad \xef\xbf\xbd name\"");
}

TEST_F(Dispatcher, ACommandThatThrowsRejectsItsCallAndTheNextCallIsAnswered) {
  CommandTable table;
  define_command(table, "throws_error", inputs(),
                 []() -> Status { throw std::runtime_error("disk on fire"); });
  // A thrown int carries no message, so the reply is the bare "The call failed." without a detail.
  define_command(table, "throws_other", inputs(), []() -> Status { throw 7; });
  define_command(table, "answers", inputs(), [] { return 1; });
  define_worker_command(table, "worker_throws", inputs(),
                        []() -> Status { throw std::runtime_error("worker on fire"); });
  // Goes through dispatch_command_from(). The promise is shared with both callbacks because a
  // worker may reply after this lambda has given up waiting and returned.
  auto dispatch = [&](const std::string& name) -> std::string {
    auto answer = std::make_shared<std::promise<std::string>>();
    Invocation call;
    call.command = name;
    call.app = app.get();
    call.resolve = [answer](std::string text) { answer->set_value(text); };
    call.reject = [answer](Json error) { answer->set_value("rejected " + error.dump()); };
    EXPECT_TRUE(dispatch_command_from(table, call));
    auto future = answer->get_future();
    // A call that gets no reply ends as a failed comparison after ten seconds instead of hanging
    // the test run.
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return "no answer";
    return future.get();
  };
  EXPECT_EQ(dispatch("throws_error"), "rejected \"The call failed: disk on fire\"");
  EXPECT_EQ(dispatch("throws_other"), "rejected \"The call failed.\"");
  EXPECT_EQ(dispatch("worker_throws"), "rejected \"The call failed: worker on fire\"");
  // The same table still answers after three commands have thrown.
  EXPECT_EQ(dispatch("answers"), "1");
}

TEST_F(Dispatcher, RendererConsoleLineOnStandardOutput) {
  struct Case {
    Json args;
    std::string line;
  };
  // A missing or null sourceId prints as "renderer" and a missing or null line as 0. Line breaks
  // in the message are kept, and an empty message leaves two spaces before the bracket.
  const Case cases[] = {
      {{{"level", 2}, {"message", "x"}}, "[Mendrel Renderer:2] x (renderer:0)\n"},
      {{{"level", -1}, {"message", "two\nlines"}, {"sourceId", nullptr}, {"line", nullptr}},
       "[Mendrel Renderer:-1] two\nlines (renderer:0)\n"},
      {{{"level", 3}, {"message", ""}, {"sourceId", "app.js"}, {"line", 42}},
       "[Mendrel Renderer:3]  (app.js:42)\n"},
  };
  for (const auto& test : cases) {
    ::testing::internal::CaptureStdout();
    auto outcome = app->invoke("app_log_renderer_console", test.args);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), test.line);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.json_text, "null");
  }
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(rejection("app_log_renderer_console", {{"level", 1.5}, {"message", "x"}}),
            "invalid args `level` for command `app_log_renderer_console`: invalid type: floating "
            "point `1.5`, expected i64");
  // A refused call prints nothing: the arguments are checked before the line is written.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace mendrel::commands

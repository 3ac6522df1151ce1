/*
 * Calls the built-in plugin commands on a headless app with the window label a page call would
 * carry, and checks both the reply and what the window recorded. The fixture's answer() folds a
 * rejection into a {"rejected": error} object, so a single comparison covers either outcome.
 * Effects are then read from the headless window's own members, such as its listeners, dialogs and
 * messages. Scripted dialog answers have to be queued before the call that uses them.
 */
#include <gtest/gtest.h>

#include "platform/headless/shell_headless.h"
#include "support/headless_app.h"
#include "support/temp_dir.h"

namespace mendrel::commands {
namespace {

class BuiltinCommands : public ::testing::Test {
 protected:
  // The order of these members matters: app is built from dir.path() and window refers into app,
  // so each needs the one above it initialised first and destroyed after it.
  testing::TempDir dir;
  std::unique_ptr<platform::HeadlessApp> app = testing::make_headless_app(dir.path());
  // The cast is unchecked and relies on the headless app creating headless windows. The reference
  // stays usable while app keeps the window.
  platform::HeadlessWindow& window =
      static_cast<platform::HeadlessWindow&>(*app->get_window("main"));

  // Arguments default to an empty object and the caller to the main window, so a test spells out
  // just what it varies.
  Json answer(const std::string& command, Json args = Json::object(),
              const std::string& label = "main") {
    auto outcome = app->invoke(command, std::move(args), label);
    if (!outcome.ok) return {{"rejected", outcome.error}};
    // Parsing the reply compares JSON by value, so spacing and key order in the text don't matter.
    return Json::parse(outcome.json_text);
  }
};

// Sends commands that must be refused by the permission check, then one that passes it but has no
// handler, so the two error texts stay distinct.
TEST_F(BuiltinCommands, TheCapabilityDecidesBeforeAnyRowRuns) {
  platform::WindowConfig other;
  other.label = "other";
  // The second window has to exist, so that its refusal is down to its label and not to an unknown
  // window.
  ASSERT_TRUE(app->create_window(other));
  const std::pair<std::string, std::string> refused[] = {
      {"plugin:window|close", "main"},
      {"plugin:global-shortcut|register", "main"},
      // A command of the program's own behind the prefix never reaches its row.
      {"plugin:window_is_maximized", "main"},
      {"plugin:event|listen", "other"},
  };
  for (const auto& [command, label] : refused) {
    // The arguments would be valid for listen, which main may call, so the refusal from other
    // can't be blamed on bad input.
    EXPECT_EQ(answer(command, {{"event", "x"}, {"handler", 1}}, label),
              Json({{"rejected", "Command " + command + " not allowed by ACL"}}))
        << command << " from " << label;
  }
  // The refused calls left no listener on the main window.
  EXPECT_TRUE(window.listeners.empty());
  // Granted, but no backend serves it.
  EXPECT_EQ(answer("plugin:menu|new"), Json({{"rejected", "Command plugin:menu|new not found"}}));
  // A granted command of the same plugin as the refused close still answers, so the grant is per
  // command and not per plugin.
  EXPECT_EQ(answer("plugin:window|is_maximized"), false);
}

// Builds an app by hand from a context that sets just a window, with no capability. The prefixed
// command is refused while the program's own command runs, which shows that the latter needs no
// grant.
TEST_F(BuiltinCommands, AnAppWithoutACapabilityRefusesEveryBuiltinCommand) {
  platform::ShellContext context;
  context.windows = {platform::WindowConfig{}};
  context.windows[0].label = "main";
  platform::AppBuilder builder;
  // Installs the program's own dispatcher, which the unprefixed call at the end of this test
  // depends on.
  builder.invoke_handler = dispatch_command;
  platform::HeadlessApp bare(context, std::move(builder), dir.path());
  ASSERT_TRUE(bare.start());
  auto outcome = bare.invoke("plugin:window|is_maximized", Json::object());
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, "Command plugin:window|is_maximized not allowed by ACL");
  EXPECT_TRUE(bare.invoke("window_is_maximized", Json::object()).ok);
}

// Follows listeners from registration to removal, then the events a page emits. Listener ids count
// up from 1, and each window maps an event name to its ids and their handlers.
TEST_F(BuiltinCommands, ListenersAndEvents) {
  EXPECT_EQ(answer("plugin:event|listen",
                   {{"event", "a"}, {"target", {{"kind", "Any"}}}, {"handler", 7}}),
            1);
  EXPECT_EQ(answer("plugin:event|listen", {{"event", "a"}, {"handler", 8}}), 2);
  // The first number of each pair is the id that was answered and the second the handler passed
  // in: id 1 holds handler 7, id 2 holds handler 8.
  EXPECT_EQ(window.listeners["a"], (std::map<std::uint32_t, std::uint32_t>{{1, 7}, {2, 8}}));
  const std::string bad_args = "invalid args for command `listen`: expected `event` and `handler`";
  // Covers a missing handler, an empty event name, a negative handler, 4294967296 (one more than
  // 32 unsigned bits hold) and two arguments that aren't objects. All six give the same text.
  for (const Json& args :
       {Json{{"event", "a"}}, Json{{"event", ""}, {"handler", 1}},
        Json{{"event", "a"}, {"handler", -1}}, Json{{"event", "a"}, {"handler", 4294967296}},
        Json("a"), Json(nullptr)}) {
    EXPECT_EQ(answer("plugin:event|listen", args), Json({{"rejected", bad_args}})) << args;
  }

  EXPECT_EQ(answer("plugin:event|unlisten", {{"event", "a"}, {"eventId", 1}}), nullptr);
  // An unknown or missing id is no error.
  EXPECT_EQ(answer("plugin:event|unlisten", {{"event", "a"}, {"eventId", 99}}), nullptr);
  EXPECT_EQ(answer("plugin:event|unlisten", Json::object()), nullptr);
  // Id 1 is gone and id 2 keeps its number and handler, so removal doesn't renumber.
  EXPECT_EQ(window.listeners["a"], (std::map<std::uint32_t, std::uint32_t>{{2, 8}}));

  (void)app->take_events();
  EXPECT_EQ(answer("plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}), nullptr);
  // Neither a target nor a payload is given; the event is still emitted, with a null payload.
  EXPECT_EQ(answer("plugin:event|emit_to", {{"event", "pong"}}), nullptr);
  const auto events = app->take_events();
  // Stops the test here if the count is wrong, since the lines below index into the list.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "ping");
  EXPECT_EQ(events[0].payload, Json({{"n", 1}}));
  EXPECT_EQ(events[1].name, "pong");
  EXPECT_EQ(events[1].payload, nullptr);
}

// Each case scripts one user choice and checks the shape of the reply: a list when several may be
// chosen, a plain string for one path, null for no choice.
TEST_F(BuiltinCommands, FileDialogsAnswerAPathAListOrNull) {
  using Paths = std::optional<std::vector<std::string>>;
  struct Case {
    std::string command;
    Json options;
    // nullopt stands for a cancelled dialog. An empty list is a separate case that must also
    // answer null.
    Paths chosen;
    Json expected;
  };
  const Json folders = {{"directory", true}, {"multiple", true}, {"title", "Add Folder"}};
  // A save dialog answers a single path even when multiple is set, as "/x.md" shows.
  const Case cases[] = {
      {"plugin:dialog|open", folders, Paths{{"/a", "/b"}}, Json({"/a", "/b"})},
      {"plugin:dialog|open", folders, std::nullopt, nullptr},
      {"plugin:dialog|open", {{"multiple", false}}, Paths{{"/a"}}, "/a"},
      {"plugin:dialog|save", {{"multiple", true}}, Paths{{"/x.md"}}, "/x.md"},
      {"plugin:dialog|save", Json::object(), std::nullopt, nullptr},
      {"plugin:dialog|save", Json::object(), Paths{std::vector<std::string>{}}, nullptr},
  };
  for (const auto& test : cases) {
    window.file_dialog_answers.push_back(test.chosen);
    EXPECT_EQ(answer(test.command, {{"options", test.options}}), test.expected)
        << test.command << " " << test.options;
  }
  // Each call consumed exactly the one answer queued for it.
  EXPECT_TRUE(window.file_dialog_answers.empty());
  // None scripted: the user cancels.
  EXPECT_EQ(answer("plugin:dialog|open"), nullptr);
  // The unscripted call is recorded too, so six cases give seven dialogs. Index 3 below is the
  // first save case.
  ASSERT_EQ(window.file_dialogs.size(), std::size(cases) + 1);
  EXPECT_TRUE(window.file_dialogs[0].directory);
  EXPECT_EQ(window.file_dialogs[0].title, "Add Folder");
  EXPECT_TRUE(window.file_dialogs[3].saving);
}

// Options of the wrong type fall back to defaults instead of rejecting the call. The dialogs
// recorded by the window show what was understood.
TEST_F(BuiltinCommands, FileDialogOptionsAreReadLeniently) {
  answer("plugin:dialog|save", {{"options",
                                 {{"defaultPath", "/tmp/Plan.md"},
                                  {"title", "Export Markdown"},
                                  {"directory", "yes"},
                                  {"filters",
                                   {{{"name", "Markdown"}, {"extensions", {"md", 3, "markdown"}}},
                                    "junk",
                                    {{"name", 1}}}}}}});
  answer("plugin:dialog|open", {{"options", "junk"}});
  ASSERT_EQ(window.file_dialogs.size(), 2u);
  const auto& save = window.file_dialogs[0];
  EXPECT_EQ(save.default_path, "/tmp/Plan.md");
  EXPECT_EQ(save.title, "Export Markdown");
  // The text "yes" isn't a boolean, so it counts as not set.
  EXPECT_FALSE(save.directory);
  // Malformed filters keep their place as empty entries: "junk" becomes the second and the one
  // with a numeric name the third.
  ASSERT_EQ(save.filters.size(), 3u);
  EXPECT_EQ(save.filters[0].name, "Markdown");
  // The number 3 among the extensions is dropped and its neighbours stay in order.
  EXPECT_EQ(save.filters[0].extensions, (std::vector<std::string>{"md", "markdown"}));
  EXPECT_EQ(save.filters[1].name, "");
  EXPECT_TRUE(save.filters[2].extensions.empty());
  const auto& open = window.file_dialogs[1];
  EXPECT_FALSE(open.saving);
  EXPECT_TRUE(open.title.empty());
  EXPECT_TRUE(open.filters.empty());
}

TEST_F(BuiltinCommands, MessageDialogAndFactsOfTheAppAndWindow) {
  EXPECT_EQ(answer("plugin:dialog|message", {{"message", "Saved."}, {"title", "Mendrel"}}), true);
  EXPECT_EQ(window.messages,
            (std::vector<std::pair<std::string, std::string>>{{"Mendrel", "Saved."}}));

  EXPECT_EQ(answer("plugin:app|identifier"), "test.mendrel");
  EXPECT_EQ(answer("plugin:app|shell_version"), "headless");
  EXPECT_EQ(answer("plugin:app|supports_multiple_windows"), false);
  EXPECT_EQ(answer("plugin:app|bundle_type"), nullptr);

  // Changing the window directly shows that the commands read its current state and not a copy
  // from start-up.
  window.config_.title = "Mendrel";
  window.config_.width = 1200;
  window.config_.height = 780;
  window.decorations = false;
  EXPECT_EQ(answer("plugin:window|title"), "Mendrel");
  EXPECT_EQ(answer("plugin:window|is_decorated"), false);
  EXPECT_EQ(answer("plugin:window|is_resizable"), true);
  EXPECT_EQ(answer("plugin:window|scale_factor"), 1);
  EXPECT_EQ(answer("plugin:window|inner_size"), Json({{"width", 1200}, {"height", 780}}));
  // The headless window reports the same size for inner and outer.
  EXPECT_EQ(answer("plugin:window|outer_size"), Json({{"width", 1200}, {"height", 780}}));
}

}  // namespace
}  // namespace mendrel::commands

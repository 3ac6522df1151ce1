// The settings commands through the dispatcher of a headless application,
// against a real database file.
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>

#include "base/json_reader.h"
#include "settings/settings_store.h"
#include "support/settings_app.h"

namespace mendrel::settings {
namespace {

using platform::Json;

// GoogleTest builds a new fixture for each test, so each starts with its own application and
// database and may rely on absent rows.
class SettingsCommands : public ::testing::Test {
 protected:
  // Reads the row itself and not the command's answer, which may already be corrected. "<missing>"
  // keeps an absent row apart from one that holds an empty text.
  std::string stored(const char* key) {
    return read_setting(app.state(), key).value().value_or("<missing>");
  }
  // Writes past the commands and their checks, so a test can plant texts that a set command would
  // refuse or correct.
  void store(const char* key, const std::string& value) {
    ASSERT_TRUE(write_setting(app.state(), key, value).has_value());
  }
  // The content is no real font. The import tests succeed with it, which shows that an import is
  // judged by file and name and not by the bytes.
  std::filesystem::path make_file(const std::string& name) {
    const auto path = app.dir.path() / "fonts" / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "font bytes";
    return path;
  }

  testing::SettingsApp app;
};

TEST_F(SettingsCommands, FreshDatabaseAnswersTheDefaults) {
  EXPECT_EQ(app.ok("settings_get_theme"), "light");
  EXPECT_EQ(app.ok("settings_get_auto_save"), true);
  // A context window of 0 stands for a configuration that was not made; the set command refuses
  // that value.
  EXPECT_EQ(app.ok("settings_get_ai_config"),
            Json::parse(R"({"apiKey":"","baseUrl":"","contextWindow":0,"model":""})"));
  EXPECT_EQ(app.ok("settings_get_appearance_settings"),
            Json::parse(R"({"density":"comfortable","language":"system","motion":"system"})"));
  EXPECT_EQ(
      app.ok("settings_get_typography_settings"),
      Json::parse(R"({"editorFontFamily":"inter","editorFontSize":16,"editorLetterSpacing":0.0,
                            "editorLineHeight":1.75,"editorSafeAreaRatio":15.0,"importedFonts":[]})"));
  EXPECT_EQ(app.ok("settings_get_shortcut_settings"),
            Json::parse(R"({"focusMendrel":"Ctrl+Q","newBlankFile":"Ctrl+N","openAiPanel":"Ctrl+J",
                            "redo":"Ctrl+Shift+Z","toggleSourceMode":"Ctrl+/","undo":"Ctrl+Z"})"));
}

TEST_F(SettingsCommands, ThemeOnlyExactLightSelectsLight) {
  // Whatever is not exactly "light" is stored as "dark", so "LIGHT" ends up dark as well.
  const std::pair<const char*, const char*> cases[] = {
      {"light", "light"}, {"dark", "dark"}, {"Dark", "dark"}, {"LIGHT", "dark"}, {"", "dark"}};
  for (const auto& [sent, expected] : cases) {
    EXPECT_EQ(app.ok("settings_set_theme", {{"theme", sent}}), expected) << sent;
    EXPECT_EQ(stored("theme"), expected);
  }
  // Reading falls back the other way: a stored text that is neither exact value gives the default,
  // "light".
  store("theme", "DARK");
  EXPECT_EQ(app.ok("settings_get_theme"), "light");
}

TEST_F(SettingsCommands, AutoSaveIsOffOnlyForExactFalse) {
  EXPECT_EQ(app.ok("settings_set_auto_save", {{"enabled", false}}), false);
  EXPECT_EQ(stored("autoSave"), "false");
  EXPECT_EQ(app.ok("settings_get_auto_save"), false);
  // Only the exact text "false" turns saving off. "False", "0" and an empty text count as on, so a
  // damaged row does not switch it off.
  for (const char* text : {"False", "0", "", "true"}) {
    store("autoSave", text);
    EXPECT_EQ(app.ok("settings_get_auto_save"), true) << text;
  }
  EXPECT_EQ(app.ok("settings_set_auto_save", {{"enabled", true}}), true);
  EXPECT_EQ(stored("autoSave"), "true");
}

TEST_F(SettingsCommands, ArgumentAndRecordErrorsChangeNothing) {
  // Calls and expected texts are paired by index, so an entry added to one list needs its partner
  // at the same place in the other.
  const std::pair<const char*, Json> calls[] = {
      {"settings_set_theme", Json::object()},
      {"settings_set_theme", {{"theme", nullptr}}},
      {"settings_set_theme", {{"theme", 5}}},
      {"settings_set_auto_save", {{"enabled", "true"}}},
      {"settings_set_ai_config", {{"config", nullptr}}},
      {"settings_set_ai_config",
       {{"config", {{"baseUrl", "u"}, {"apiKey", "k"}, {"model", "m"}, {"contextWindow", 0}}}}},
      {"settings_set_appearance_settings", {{"settings", Json::object()}}},
      {"settings_set_typography_settings", {{"settings", {{"editorFontSize", 16.5}}}}},
      {"settings_set_shortcut_settings", {{"settings", Json::array()}}},
  };
  // A plain argument of the wrong type is reported with the argument and command named. Errors
  // inside a record carry the reader's text alone, and the context window of 0 passes the reader
  // but fails the command's own check.
  const char* expected[] = {
      "invalid args `theme` for command `settings_set_theme`: command settings_set_theme missing "
      "required key theme",
      "invalid args `theme` for command `settings_set_theme`: invalid type: null, expected a "
      "string",
      "invalid args `theme` for command `settings_set_theme`: invalid type: integer `5`, expected "
      "a "
      "string",
      "invalid args `enabled` for command `settings_set_auto_save`: invalid type: string \"true\", "
      "expected a boolean",
      "invalid type: null, expected struct AiModelConfig",
      "Invalid AI model configuration.",
      "missing field `density`",
      "invalid type: floating point `16.5`, expected i64",
      "invalid length 0, expected struct ShortcutSettings with 6 elements",
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    EXPECT_EQ(app.error(calls[i].first, calls[i].second), expected[i]);
  }
  auto connection = open_database_connection(app.state());
  auto rows = db::Statement::prepare(connection->get(), "SELECT COUNT(*) FROM app_settings");
  ASSERT_TRUE(rows->step().value_or(false));
  // The whole table is counted, so this also shows that starting the application and failing a
  // call write no defaults.
  EXPECT_EQ(rows->int64(0), 0);
}

TEST_F(SettingsCommands, StoredContextWindowReadsOnlyAsPlainPositiveDigits) {
  // One leading plus is accepted, but spaces are not trimmed and a fraction is not cut off. The
  // twenty nines exceed the 64-bit range and read as 0, the value for unset, instead of being cut
  // to the largest number.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"128000", 128000}, {"+5", 5}, {" 5", 0},
      {"5.0", 0},         {"-5", 0}, {"0", 0},
      {"abc", 0},         {"", 0},   {"99999999999999999999", 0},
      {"+-5", 0}};
  for (const auto& [text, expected] : cases) {
    store("aiContextWindow", text);
    EXPECT_EQ(app.ok("settings_get_ai_config")["contextWindow"], expected) << text;
  }
}

TEST_F(SettingsCommands, AppearanceValuesMatchExactly) {
  // Each field is judged by itself: "COMPACT" and "zh-cn" differ in case and become the defaults,
  // while "reduced" is kept. The corrected values are both answered and stored.
  EXPECT_EQ(app.ok("settings_set_appearance_settings",
                   {{"settings",
                     {{"density", "COMPACT"}, {"language", "zh-cn"}, {"motion", "reduced"}}}}),
            Json::parse(R"({"density":"comfortable","language":"system","motion":"reduced"})"));
  EXPECT_EQ(stored("interfaceDensity"), "comfortable");
  EXPECT_EQ(stored("appLanguage"), "system");
  EXPECT_EQ(stored("motionPreference"), "reduced");

  // The same rule holds when reading: the unknown "Full" becomes "system" and leaves its two valid
  // neighbours alone.
  store("interfaceDensity", "spacious");
  store("appLanguage", "zh-CN");
  store("motionPreference", "Full");
  EXPECT_EQ(app.ok("settings_get_appearance_settings"),
            Json::parse(R"({"density":"spacious","language":"zh-CN","motion":"system"})"));
}

TEST_F(SettingsCommands, TypographyIsClampedThenRoundedHalvesAwayFromZero) {
  // Each case sends a single field; the fields left out take their defaults. The stored text and
  // the answered number are checked apart, since 3 must be stored as "3" and not as "3.0".
  struct Case {
    Json sent;
    const char* key;
    const char* stored;
    double answered;
  };
  // Line height keeps two decimals, letter spacing and safe area keep one: 1.756 gives 1.76 and
  // 12.34 gives 12.3. A letter spacing of 0.25 lies halfway and goes to 0.3, and -0.25 goes to
  // -0.3. Values beyond a limit end on it, so 100 becomes 48 and -0.55 becomes -0.5.
  const Case cases[] = {
      {{{"editorFontSize", 100}}, "editorFontSize", "48", 48},
      {{{"editorFontSize", 5}}, "editorFontSize", "13", 13},
      {{{"editorLetterSpacing", 5}}, "editorLetterSpacing", "3", 3},
      {{{"editorLineHeight", 1}}, "editorLineHeight", "1.2", 1.2},
      {{{"editorSafeAreaRatio", 50}}, "editorSafeAreaRatio", "30", 30},
      {{{"editorLetterSpacing", 0.26}}, "editorLetterSpacing", "0.3", 0.3},
      {{{"editorLineHeight", 1.756}}, "editorLineHeight", "1.76", 1.76},
      {{{"editorSafeAreaRatio", 12.34}}, "editorSafeAreaRatio", "12.3", 12.3},
      {{{"editorSafeAreaRatio", 12.5}}, "editorSafeAreaRatio", "12.5", 12.5},
      {{{"editorLetterSpacing", -0.55}}, "editorLetterSpacing", "-0.5", -0.5},
      {{{"editorLetterSpacing", 2.96}}, "editorLetterSpacing", "3", 3},
      {{{"editorLetterSpacing", 2.94}}, "editorLetterSpacing", "2.9", 2.9},
      {{{"editorLetterSpacing", 0.25}}, "editorLetterSpacing", "0.3", 0.3},
      {{{"editorLetterSpacing", -0.25}}, "editorLetterSpacing", "-0.3", -0.3},
      {Json::object(), "editorLineHeight", "1.75", 1.75},
  };
  for (const auto& test : cases) {
    Json answer = app.ok("settings_set_typography_settings", {{"settings", test.sent}});
    EXPECT_EQ(stored(test.key), test.stored) << test.sent.dump();
    // Compared exactly on purpose: the answer has to be the double nearest to the short decimal,
    // with no remainder from the rounding.
    EXPECT_EQ(answer[test.key].get<double>(), test.answered) << test.sent.dump();
    EXPECT_EQ(app.ok("settings_get_typography_settings")[test.key].get<double>(), test.answered);
  }
  // The family sent is matched with its spaces, so " system " is unknown and falls back to
  // "inter".
  Json answer = app.ok("settings_set_typography_settings",
                       {{"settings", {{"editorFontFamily", " system "}}}});
  EXPECT_EQ(answer["editorFontFamily"], "inter");
  EXPECT_EQ(app.ok("settings_set_typography_settings",
                   {{"settings", {{"editorFontFamily", "system"}}}})["editorFontFamily"],
            "system");
}

TEST_F(SettingsCommands, StoredTypographyTextsAreReadLeniently) {
  struct Case {
    const char* key;
    const char* text;
    double read;
  };
  // A stored size may have a fraction and is rounded, though a request with 16.5 is refused.
  // Numbers out of range are clamped, so 12 reads as 13. Texts that give no finite number, such as
  // "inf", "NaN" or "1e400", take the default and not a limit. Hexadecimal is not read, so "0x1"
  // gives the default spacing of 0.
  const Case cases[] = {
      {"editorFontSize", "16.6", 17},       {"editorFontSize", "16.5", 17},
      {"editorFontSize", "12", 13},         {"editorFontSize", "not a number", 16},
      {"editorFontSize", "+20", 20},        {"editorFontSize", " 20", 16},
      {"editorLineHeight", "inf", 1.75},    {"editorLineHeight", "1e400", 1.75},
      {"editorSafeAreaRatio", "NaN", 15},   {"editorSafeAreaRatio", "12.34", 12.3},
      {"editorLetterSpacing", ".5", 0.5},   {"editorLetterSpacing", "-1", -0.5},
      {"editorLetterSpacing", "1e-1", 0.1}, {"editorLetterSpacing", "0x1", 0},
  };
  for (const auto& test : cases) {
    store(test.key, test.text);
    EXPECT_EQ(app.ok("settings_get_typography_settings")[test.key].get<double>(), test.read)
        << test.key << " " << test.text;
  }
}

TEST_F(SettingsCommands, ImportingAFontSelectsItAndServesItsRecord) {
  const auto path = make_file("My Font.TTF");
  // Covers two allowances at once: spaces around the path are trimmed, and the extension counts in
  // upper case too.
  Json answer = app.ok("settings_import_editor_font", {{"fontPath", "  " + path.string() + " "}});
  ASSERT_EQ(answer["importedFonts"].size(), 1u);
  const Json font = answer["importedFonts"][0];
  const std::string canonical = std::filesystem::canonical(path).string();
  // The id is derived from the canonical path: "font-" and the first 16 of the 64 hexadecimal
  // digits of its SHA-256. The same file therefore gets the same id on each import. The length -1
  // tells GLib to hash up to the terminating zero.
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, canonical.c_str(), -1);
  const std::string id = "font-" + std::string(digest, 16);
  g_free(digest);
  EXPECT_EQ(font["id"], id);
  EXPECT_EQ(font["fontFamily"], "MendrelImportedEditorFont-" + id);
  EXPECT_EQ(font["name"], "My Font");
  EXPECT_EQ(font["fileName"], "My Font.TTF");
  EXPECT_EQ(font["path"], canonical);
  EXPECT_EQ(answer["editorFontFamily"], id);
  EXPECT_EQ(stored("editorFontFamily"), id);
  // The row holds exactly the compact JSON of the answered list, so both come from the same
  // records.
  EXPECT_EQ(stored("editorImportedFonts"), json::write_compact(answer["importedFonts"]));

  // Importing it again replaces the entry with a newer one.
  Json again = app.ok("settings_import_editor_font", {{"fontPath", path.string()}});
  ASSERT_EQ(again["importedFonts"].size(), 1u);
  // Equality is allowed because both imports can fall on the same clock value.
  EXPECT_GE(again["importedFonts"][0]["importedAt"].get<std::int64_t>(),
            font["importedAt"].get<std::int64_t>());

  // Removing the selected font falls back to "inter"; an unknown id changes nothing.
  EXPECT_EQ(app.ok("settings_remove_editor_font", {{"fontId", "font-unknown"}}), again);
  // The id is trimmed before the lookup, unlike a font family sent with the typography settings.
  Json removed = app.ok("settings_remove_editor_font", {{"fontId", " " + id + " "}});
  EXPECT_EQ(removed["editorFontFamily"], "inter");
  EXPECT_TRUE(removed["importedFonts"].empty());
}

TEST_F(SettingsCommands, FontImportRefusals) {
  std::filesystem::create_directories(app.dir.path() / "folder.ttf");
  // The page sends UTF-8 only; a link can still lead to a name that is not.
  const auto link = app.dir.path() / "link.woff2";
  // The link's own name is plain, but it leads to a file whose name holds the byte 0xFF, which is
  // not valid UTF-8. The refusal shows that the name is taken from the resolved file.
  std::filesystem::create_symlink(make_file("bad\xff.woff2"), link);
  // Only the last extension counts, so "font.otf.txt" is refused, and ".ttf" is a name without
  // one. The folder has a fitting extension but is not a file. A missing file answers with the
  // system's error text.
  const std::pair<std::string, std::string> cases[] = {
      {"   ", "Invalid font path."},
      {(app.dir.path() / "missing.ttf").string(), "No such file or directory (os error 2)"},
      {make_file("font.otf.txt").string(), "Unsupported font file."},
      {make_file("no-extension").string(), "Unsupported font file."},
      {make_file(".ttf").string(), "Unsupported font file."},
      {(app.dir.path() / "folder.ttf").string(), "Unsupported font file."},
      {link.string(), "Invalid font file name."},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(app.error("settings_import_editor_font", {{"fontPath", path}}), expected) << path;
  }
  EXPECT_EQ(app.error("settings_remove_editor_font", {{"fontId", " \t"}}), "Invalid font id.");
  // None of the refusals may have written a font list, not even an empty one.
  EXPECT_EQ(stored("editorImportedFonts"), "<missing>");
}

TEST_F(SettingsCommands, TheFortyNinthFontDropsTheOldest) {
  std::string first_id;
  for (int i = 0; i < 49; ++i) {
    Json answer = app.ok("settings_import_editor_font",
                         {{"fontPath", make_file("f" + std::to_string(i) + ".woff").string()}});
    // An import selects the new font, so the selected family is its id.
    if (i == 0) first_id = answer["editorFontFamily"];
  }
  Json fonts = app.ok("settings_get_typography_settings")["importedFonts"];
  // The list holds 48 fonts in the order of import. After "f0" to "f48" the first has gone, and
  // the newest stands last at index 47.
  ASSERT_EQ(fonts.size(), 48u);
  EXPECT_NE(fonts[0]["id"], first_id);
  EXPECT_EQ(fonts[47]["fileName"], "f48.woff");
}

TEST_F(SettingsCommands, StoredFontListIsSanitizedWhenRead) {
  // Can be repaired and is kept: the file name loses its spaces and the negative time becomes 0.
  const std::string good =
      R"({"fileName":" a.ttf ","fontFamily":"F","id":"font-a","importedAt":-4,"name":"A","path":"/x/a.ttf"})";
  // Has the id of the entry before it. The first one wins, so this entry is dropped.
  const std::string twin =
      R"({"fileName":"b.ttf","fontFamily":"F","id":"font-a","importedAt":1,"name":"B","path":"/x/b.ttf"})";
  // A name of spaces only is empty once trimmed, which drops the entry.
  const std::string blank =
      R"({"fileName":"c.ttf","fontFamily":"F","id":"font-c","importedAt":1,"name":" ","path":"/x/c.ttf"})";
  // Complete in form, but ".txt" is no font extension, so the entry is dropped.
  const std::string text_file =
      R"({"fileName":"d.txt","fontFamily":"F","id":"font-d","importedAt":1,"name":"D","path":"/x/d.txt"})";
  store("editorImportedFonts", "[" + good + "," + twin + "," + blank + "," + text_file + "]");
  // The selected id is trimmed when read, so it still matches the font that survives.
  store("editorFontFamily", " font-a ");
  Json answer = app.ok("settings_get_typography_settings");
  EXPECT_EQ(answer["editorFontFamily"], "font-a");
  ASSERT_EQ(answer["importedFonts"].size(), 1u);
  EXPECT_EQ(answer["importedFonts"][0]["fileName"], "a.ttf");
  EXPECT_EQ(answer["importedFonts"][0]["importedAt"], 0);

  // One element without `path` makes the whole list unreadable, so it reads as empty.
  store("editorImportedFonts",
        "[" + good +
            R"(,{"fileName":"e.ttf","fontFamily":"F","id":"font-e","importedAt":1,"name":"E"}])");
  answer = app.ok("settings_get_typography_settings");
  EXPECT_TRUE(answer["importedFonts"].empty());
  // The selection still names "font-a", but with the list empty that font no longer exists, so the
  // family falls back too.
  EXPECT_EQ(answer["editorFontFamily"], "inter");
}

TEST_F(SettingsCommands, ShortcutsAreTrimmedAndNeverEmpty) {
  Json settings = app.ok("settings_get_shortcut_settings");
  settings["redo"] = "  Ctrl+Y ";
  settings["openAiPanel"] = "Ctrl+Q";
  EXPECT_EQ(app.ok("settings_set_shortcut_settings", {{"settings", settings}})["redo"], "Ctrl+Y");
  EXPECT_EQ(stored("shortcutRedo"), "Ctrl+Y");
  // A stored "Ctrl+Q" for the palette is the old default and reads as "Ctrl+J".
  EXPECT_EQ(stored("shortcutOpenAiPanel"), "Ctrl+Q");
  EXPECT_EQ(app.ok("settings_get_shortcut_settings")["openAiPanel"], "Ctrl+J");

  // One blank shortcut refuses the whole request. The valid new "redo" sent with it must not be
  // stored, so the row still reads "Ctrl+Y" below.
  settings["undo"] = " \t";
  settings["redo"] = "Ctrl+R";
  EXPECT_EQ(app.error("settings_set_shortcut_settings", {{"settings", settings}}),
            "Invalid shortcut settings.");
  EXPECT_EQ(stored("shortcutRedo"), "Ctrl+Y");

  // An empty row cannot come from the command, which refuses blanks. If there is one, the default
  // is read instead.
  store("shortcutUndo", "");
  EXPECT_EQ(app.ok("settings_get_shortcut_settings")["undo"], "Ctrl+Z");
}

}  // namespace
}  // namespace mendrel::settings

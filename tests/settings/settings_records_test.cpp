/*
 * Runs the JSON reader and writer on the settings records alone, without an application or a
 * database. Parsed values go through json::read_value and stored text through json::read_text;
 * both give either the record or an error. A record may come as an object, matched by key, or as
 * an array, matched by position, and both forms are tried. The error texts are compared word for
 * word because the settings commands pass them on to the page. Limits and allowed values play no
 * part at this level.
 */
#include "settings/settings_records.h"

#include <gtest/gtest.h>

namespace mendrel::settings {
namespace {

// Gives the reader's error text, or "read" on success, so that one column of expected texts covers
// both outcomes.
template <class Record>
std::string read_error(const char* json_text) {
  auto read = json::read_value<Record>(Json::parse(json_text));
  return read ? "read" : read.error();
}

TEST(SettingsRecords, ReaderTexts) {
  struct Case {
    std::string (*read)(const char*);
    const char* input;
    const char* expected;
  };
  // Each instantiation is a plain function with the same signature, which lets records of
  // different types share one table.
  const auto ai = read_error<AiModelConfig>;
  const auto appearance = read_error<AppearanceSettings>;
  const auto typography = read_error<TypographySettings>;
  const auto shortcuts = read_error<ShortcutSettings>;
  // Unknown keys are skipped. The number 9223372036854775808 is one above the largest 64-bit
  // integer, while -5 is read, since ranges are not the reader's concern. A size of 16.0 is
  // refused although it is whole. Typography has a default for each field, so "{}" and "[]" both
  // read. In the list of seven the first element fails on its type before the excess length is
  // noticed.
  const Case cases[] = {
      {ai, R"({"baseUrl":"","apiKey":"","model":"","contextWindow":1,"x":[1]})", "read"},
      {ai, "5", "invalid type: integer `5`, expected struct AiModelConfig"},
      {ai, "null", "invalid type: null, expected struct AiModelConfig"},
      {ai, R"("text")", "invalid type: string \"text\", expected struct AiModelConfig"},
      {ai, R"(["a","b","c"])", "invalid length 3, expected struct AiModelConfig with 4 elements"},
      {ai, R"(["a","b","c",1,2])", "invalid length 5, expected fewer elements in array"},
      {ai, R"(["a","b","c",1])", "read"},
      {ai, R"({"baseUrl":"","apiKey":"","model":"","contextWindow":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {ai, R"({"baseUrl":"","apiKey":"","model":"","contextWindow":-5})", "read"},
      {ai, R"({"baseUrl":"","apiKey":"","model":"","contextWindow":"8"})",
       "invalid type: string \"8\", expected i64"},
      {ai, R"({"baseUrl":"","apiKey":"","model":"","contextWindow":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {ai, R"({"apiKey":"","model":""})", "missing field `baseUrl`"},
      {appearance, "{}", "missing field `density`"},
      {appearance, R"({"density":"compact"})", "missing field `language`"},
      {typography, "{}", "read"},
      {typography, "[]", "read"},
      {typography, R"({"editorFontSize":16.5})",
       "invalid type: floating point `16.5`, expected i64"},
      {typography, R"({"editorFontSize":16.0})",
       "invalid type: floating point `16.0`, expected i64"},
      {typography, R"({"editorFontFamily":null})", "invalid type: null, expected a string"},
      {typography, R"({"importedFonts":{}})", "invalid type: map, expected a sequence"},
      {typography,
       R"({"importedFonts":[{"fileName":"a","fontFamily":"f","id":"i","importedAt":1,"name":"n"}]})",
       "missing field `path`"},
      {typography, R"([1,2,3,4,5,6,7])", "invalid type: integer `1`, expected a string"},
      {shortcuts, "[]", "invalid length 0, expected struct ShortcutSettings with 6 elements"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(test.read(test.input), test.expected) << test.input;
  }
}

TEST(SettingsRecords, TypographyDefaultsAndPositions) {
  auto empty = json::read_value<TypographySettings>(Json::parse("{}"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->editor_font_family, "inter");
  EXPECT_EQ(empty->editor_font_size, 16);
  EXPECT_EQ(empty->editor_line_height, 1.75);
  EXPECT_EQ(empty->editor_safe_area_ratio, 15);

  // An array fills the fields from the front, and those beyond its end keep their defaults.
  auto positional = json::read_value<TypographySettings>(Json::parse(R"(["system", 18])"));
  ASSERT_TRUE(positional.has_value());
  EXPECT_EQ(positional->editor_font_family, "system");
  EXPECT_EQ(positional->editor_font_size, 18);
  EXPECT_EQ(positional->editor_letter_spacing, 0);

  // Keys are matched by exact case, so "EditorFontSize" is skipped as unknown and the size stays
  // 16. The integer 2 is accepted for a field that holds a fraction.
  auto skipped = json::read_value<TypographySettings>(
      Json::parse(R"({"EditorFontSize": 30, "editorLineHeight": 2})"));
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(skipped->editor_font_size, 16);
  EXPECT_EQ(skipped->editor_line_height, 2.0);
}

// The page's settings forms, key for key: every record is written from the same
// table it is read with, and reads back into the same record.
TEST(SettingsRecords, WrittenFormsAreThePagesAndReadBack) {
  const ImportedEditorFont font{"a.ttf", "F", "font-1", 5, "A", "/é/a.ttf"};
  const std::string font_text =
      R"({"fileName":"a.ttf","fontFamily":"F","id":"font-1","importedAt":5,"name":"A","path":"/é/a.ttf"})";
  // Keys are written in alphabetical order, not in the order of the fields. Fields of type double
  // keep a decimal point, so 2 is written as 2.0, while the integer size stays 18. The "é" in the
  // path is written as it is, not as an escape.
  const std::pair<Json, std::string> cases[] = {
      {Json(AiModelConfig{"u", "k", "m", 7}),
       R"({"apiKey":"k","baseUrl":"u","contextWindow":7,"model":"m"})"},
      {Json(AppearanceSettings{"compact", "en", "reduced"}),
       R"({"density":"compact","language":"en","motion":"reduced"})"},
      {Json(font), font_text},
      {Json(TypographySettings{"system", 18, 0.5, 2, 10, {font}}),
       R"({"editorFontFamily":"system","editorFontSize":18,"editorLetterSpacing":0.5,)"
       R"("editorLineHeight":2.0,"editorSafeAreaRatio":10.0,"importedFonts":[)" +
           font_text + "]}"},
      {Json(ShortcutSettings{"F", "N", "A", "R", "T", "U"}),
       R"({"focusMendrel":"F","newBlankFile":"N","openAiPanel":"A","redo":"R",)"
       R"("toggleSourceMode":"T","undo":"U"})"},
  };
  for (const auto& [written, expected] : cases) EXPECT_EQ(json::write_compact(written), expected);

  const TypographySettings typography{"system", 18, 0.5, 2, 10, {font}};
  auto read_back = json::read_value<TypographySettings>(Json(typography));
  ASSERT_TRUE(read_back.has_value()) << read_back.error();
  // Comparing both as Json covers each written field, including those of the nested font.
  EXPECT_EQ(Json(*read_back), Json(typography));
}

TEST(SettingsRecords, StoredFontListRefusesWhatTheTextFormForbids) {
  const std::string font =
      R"({"fileName":"a.ttf","fontFamily":"F","id":"i","importedAt":1,"name":"A","path":"/a.ttf"})";
  // The unchanged list must read, so that each refusal below is due to its one alteration.
  EXPECT_TRUE(json::read_text<std::vector<ImportedEditorFont>>("[" + font + "]").has_value());
  // Refused are a comma before the closing bracket, text after the list, a repeated "fileName",
  // and a font given by position with five of its six values. The repeated key is why stored text
  // needs its own reader: a parsed object holds one value for each key and no longer shows the
  // repeat.
  for (
      const std::string& text :
      {"[" + font + ",]", "[" + font + "] x",
       std::string(
           R"([{"fileName":"a","fileName":"b","fontFamily":"F","id":"i","importedAt":1,"name":"A","path":"/a.ttf"}])"),
       std::string(R"([["a.ttf","F","i",1,"A"]])")}) {
    EXPECT_FALSE(json::read_text<std::vector<ImportedEditorFont>>(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace mendrel::settings

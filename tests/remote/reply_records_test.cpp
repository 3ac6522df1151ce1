// The Management API reply records, read from text and from parsed values, with
// the reader's exact texts.
#include "remote/reply_records.h"

#include <gtest/gtest.h>

#include "support/error_of.h"

namespace mendrel::remote {
namespace {

using json::Json;

// Every field is optional: what is absent or null stays empty, and unknown fields are skipped with
// all that is nested in them.
TEST(SupabaseReplyRecords, ProjectsReadFromObjectsAndArrays) {
  auto extra = json::read_text<SupabaseProjectResponse>(
      R"({"extra": {"nested": [1, {"x": null}]}, "ref": "abc"})");
  ASSERT_TRUE(extra.has_value()) << extra.error();
  EXPECT_EQ(extra->ref, "abc");
  EXPECT_FALSE(extra->database || extra->name || extra->organization_slug || extra->status);

  auto null_database = json::read_text<SupabaseProjectResponse>(R"({"database": null})");
  ASSERT_TRUE(null_database.has_value());
  EXPECT_FALSE(null_database->database.has_value());
  // An empty object is not the same as null: the database record is there, but it has no host.
  auto empty_database = json::read_text<SupabaseProjectResponse>(R"({"database": {}})");
  ASSERT_TRUE(empty_database.has_value());
  ASSERT_TRUE(empty_database->database.has_value());
  EXPECT_FALSE(empty_database->database->host.has_value());

  // A record may also come as an array, read by position in the order database, name,
  // organization_slug, ref, status.
  auto positional =
      json::read_value<SupabaseProjectResponse>(Json::parse(R"([null, "n", "o", "r", "s"])"));
  ASSERT_TRUE(positional.has_value()) << positional.error();
  EXPECT_FALSE(positional->database.has_value());
  EXPECT_EQ(positional->name, "n");
  EXPECT_EQ(positional->organization_slug, "o");
  EXPECT_EQ(positional->ref, "r");
  EXPECT_EQ(positional->status, "s");

  // The array form works for the nested record too: its single element is the host.
  auto with_host = json::read_text<SupabaseProjectResponse>(
      R"({"database": ["db.example"], "status": "ACTIVE_HEALTHY"})");
  ASSERT_TRUE(with_host.has_value());
  EXPECT_EQ(with_host->database->host, "db.example");
}

// The texts are compared in full, so the position is part of the contract. It is the last byte
// read when the failure was noticed.
TEST(SupabaseReplyRecords, FailuresCarryTheReadersTexts) {
  struct Case {
    std::string text;
    std::string error;
  };
  // In {"name": 5} the 5 is byte 10. A repeated field is noticed at the end of its second name,
  // byte 20, before its value is read. Too few elements are a wrong length, but a sixth is
  // reported as trailing characters at byte 32, where it starts.
  const Case projects[] = {
      {R"({"name": 5})", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"([null, "b", "c", "d"])",
       "invalid length 4, expected struct SupabaseProjectResponse with 5 elements at line 1 "
       "column 21"},
      {R"([null, null, null, null, null, null])", "trailing characters at line 1 column 32"},
      {"null", "invalid type: null, expected struct SupabaseProjectResponse at line 1 column 4"},
      {R"("ref")",
       "invalid type: string \"ref\", expected struct SupabaseProjectResponse at line 1 column 5"},
      {R"({"name": "a", "name": "b"})", "duplicate field `name` at line 1 column 20"},
      {R"({"database": 1})",
       "invalid type: integer `1`, expected struct SupabaseProjectDatabase at line 1 column 14"},
      {R"({"database": []})",
       "invalid length 0, expected struct SupabaseProjectDatabase with 1 element at line 1 "
       "column 15"},
      {"{\"ref\": \"a\"} x", "trailing characters at line 1 column 14"},
      {"<html>", "expected value at line 1 column 1"},
  };
  for (const auto& test : projects) {
    EXPECT_EQ(testing::error_of(json::read_text<SupabaseProjectResponse>(test.text)), test.error)
        << test.text;
  }
  // A bad entry fails the whole list, even after a good one: the 7 at byte 54 leaves no partial
  // result.
  const Case keys[] = {
      {R"([{"api_key": "sb_publishable_x", "name": "default"}, 7])",
       "invalid type: integer `7`, expected struct SupabaseApiKeyResponse at line 1 column 54"},
      {R"([["k", "d"]])",
       "invalid length 2, expected struct SupabaseApiKeyResponse with 3 elements at line 1 "
       "column 11"},
      {R"({"api_key": "k"})", "invalid type: map, expected a sequence at line 1 column 1"},
  };
  for (const auto& test : keys) {
    EXPECT_EQ(testing::error_of(json::read_text<std::vector<SupabaseApiKeyResponse>>(test.text)),
              test.error)
        << test.text;
  }
  // Both forms can be mixed in one list. By position a key reads as api_key, description, name, so
  // "d" is the description.
  auto list = json::read_text<std::vector<SupabaseApiKeyResponse>>(
      R"([{"api_key": "a", "description": null, "name": "anon"}, ["b", "d", "n"]])");
  ASSERT_TRUE(list.has_value()) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].description, "d");
  // An empty list is a valid reply, while null is not.
  EXPECT_TRUE(json::read_text<std::vector<SupabaseApiKeyResponse>>("[]")->empty());
  EXPECT_EQ(
      testing::error_of(json::read_value<std::vector<SupabaseProjectResponse>>(Json(nullptr))),
      "invalid type: null, expected a sequence");
}

}  // namespace
}  // namespace mendrel::remote

// GitHub's replies read into their records: what reads, what does not.
#include "github/records.h"

#include <gtest/gtest.h>

#include "github/rest.h"

namespace mendrel::github {
namespace {

// Both JSON shapes fill the same record: an object matches by key and an array matches by
// position. Unknown keys are skipped whatever they hold, here an array with a nested object in it.
TEST(GitHubRecords, DeviceAndTokenRepliesReadByKeyOrPosition) {
  auto device = json::read_text<GitHubDeviceCodeResponse>(
      R"({"device_code":"d","user_code":"U-1","verification_uri":"https://github.com/login/device",
          "expires_in":900,"interval":5,"extra":[1,{"x":null}]})");
  ASSERT_TRUE(device) << device.error();
  EXPECT_EQ(device->device_code, "d");
  EXPECT_EQ(device->expires_in, 900);
  EXPECT_FALSE(device->error);
  EXPECT_FALSE(device->error_description);

  // Four elements fill the four fields in order, so "tok" lands in access_token and 7 in interval.
  // Reordering the record's fields would change what an array means while leaving object replies
  // as they were.
  auto positional = json::read_text<GitHubTokenResponse>(R"(["tok", null, null, 7])");
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(positional->access_token, "tok");
  EXPECT_EQ(positional->interval, 7);

  // An empty object reads, because a missing key leaves its field empty. An array gets no such
  // leave: three elements for four fields fail. So do 5.0 and "5" for an integer, a bare string
  // and a repeated key.
  EXPECT_TRUE(json::read_text<GitHubTokenResponse>("{}"));
  EXPECT_FALSE(json::read_text<GitHubTokenResponse>(R"(["tok", null, null])"));
  EXPECT_FALSE(json::read_text<GitHubTokenResponse>(R"({"interval": 5.0})"));
  EXPECT_FALSE(json::read_text<GitHubTokenResponse>(R"({"interval": "5"})"));
  EXPECT_FALSE(json::read_text<GitHubTokenResponse>(R"("slow_down")"));
  EXPECT_FALSE(json::read_text<GitHubTokenResponse>(R"({"error":"a","error":"b"})"));
  auto null_interval = json::read_text<GitHubTokenResponse>(R"({"interval": null})");
  ASSERT_TRUE(null_interval);
  EXPECT_FALSE(null_interval->interval);
}

TEST(GitHubRecords, UserIdsBeyondSignedSixtyFourBitsDoNotRead) {
  // 9223372036854775807 is 2^63 - 1, the largest signed 64-bit value. One more has to fail the
  // read, since wrapping would yield a different user's id.
  EXPECT_TRUE(json::read_text<GitHubUserResponse>(R"({"id":9223372036854775807})"));
  EXPECT_FALSE(json::read_text<GitHubUserResponse>(R"({"id":9223372036854775808})"));
  EXPECT_FALSE(json::read_text<GitHubUserResponse>(R"({"id":1.5})"));
  EXPECT_FALSE(json::read_text<GitHubUserResponse>(R"({"login":"a","login":"b"})"));
  auto user = json::read_text<GitHubUserResponse>(R"({"id":-3,"login":"x","name":null})");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->id, -3);
  EXPECT_FALSE(user->name);
}

TEST(GitHubRecords, GitDataRecordsNeedEveryKey) {
  auto blob = json::read_text<GitHubBlobResponse>(R"({"sha":"b1","url":"u","size":3})");
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->sha, "b1");
  // The commit reply names its tree, but an empty tree object is not enough for the read to
  // succeed.
  EXPECT_FALSE(json::read_text<GitHubCommitResponse>(R"({"sha":"c","tree":{}})"));
  EXPECT_FALSE(json::read_text<GitHubRefResponse>(R"({"object":{"sha":"a","sha":"b"}})"));
  auto repository = json::read_text<GitHubRepositoryResponse>(R"({"owner":null,"private":true})");
  ASSERT_TRUE(repository);
  // A null owner leaves the outer optional empty, whereas an owner without a login reads as a
  // present owner whose login is empty. Callers have to check both levels.
  EXPECT_FALSE(repository->owner);
  EXPECT_EQ(repository->is_private, true);
  auto no_login = json::read_text<GitHubRepositoryResponse>(R"({"owner":{"id":1}})");
  ASSERT_TRUE(no_login);
  EXPECT_FALSE(no_login->owner->login);
}

TEST(GitHubRecords, ErrorTextTakesAStringMessageElseTheFallback) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string expected;
  };
  // The message replaces the fallback only when the body parses and holds a string there. HTML, a
  // number, null and an empty body all lead to the fallback, and the status is appended in either
  // case.
  const Case cases[] = {
      {422, R"({"message":"Update is not a fast forward"})",
       "Update is not a fast forward (GitHub status 422)"},
      {502, "<html>Bad gateway</html>",
       "Unable to create the GitHub version tree. (GitHub status 502)"},
      {500, R"({"message":5})", "Unable to create the GitHub version tree. (GitHub status 500)"},
      {500, R"({"message":null})", "Unable to create the GitHub version tree. (GitHub status 500)"},
      {403, "", "Unable to create the GitHub version tree. (GitHub status 403)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(github_error_text(c.status, c.body, "Unable to create the GitHub version tree."),
              c.expected)
        << c.body;
  }
}

}  // namespace
}  // namespace mendrel::github

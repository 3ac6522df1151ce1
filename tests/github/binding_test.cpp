// The device flow, the token check, the status and unbinding against the GitHub
// stand-in on 127.0.0.1, with the token in a private Secret Service.
#include "github/binding.h"

#include <gtest/gtest.h>

#include "github/account.h"
#include "platform/credential_store.h"
#include "settings/settings_store.h"
#include "support/error_of.h"
#include "support/fake_desktop.h"
#include "support/github_stand_in.h"
#include "support/keyring_session.h"
#include "support/scoped_env.h"
#include "support/settings_app.h"

namespace mendrel::github {
namespace {

using Json = nlohmann::json;
using testing::error_of;
using testing::GitHubStandIn;
using testing::Keyring;
using testing::reply;
using testing::rerun_with_keyring;

constexpr const char* kToken = "gho_stand_in_token_5e1f0c";

void expect_passed_without_token(const testing::ChildRun& run) {
  EXPECT_TRUE(run.passed) << run.output;
  EXPECT_EQ(run.output.find(kToken), std::string::npos) << run.output;
}

Json device_reply(GitHubStandIn& github, Json changes = Json::object()) {
  Json body = {{"device_code", "dev-1"},
               {"user_code", "ABCD-1234"},
               {"verification_uri", github.origin() + "/login/device"},
               {"expires_in", 900},
               {"interval", 1}};
  body.update(changes);
  // A null change leaves the key out.
  for (auto it = body.begin(); it != body.end();)
    it = it->is_null() ? body.erase(it) : std::next(it);
  return body;
}

Json user_reply(const std::string& scopes = "read:user,  repo ,,") {
  return reply(200,
               {{"id", 583231},
                {"login", "octocat"},
                {"name", nullptr},
                {"avatar_url", "https://avatars.test/u/583231"}},
               {{"X-OAuth-Scopes", scopes}});
}

double seconds_between(const Json& earlier, const Json& later) {
  return later["at"].get<double>() - earlier["at"].get<double>();
}

TEST(GitHubBinding, StartChecksTheDeviceReplyAndOpensOnlyGitHubsPage) {
  if (auto run = rerun_with_keyring(Keyring::unlocked)) return expect_passed_without_token(*run);
  auto& desktop = testing::FakeDesktop::instance();
  GitHubStandIn github;
  GitHubBindingState bindings;
  {
    testing::ScopedEnv none("MENDREL_GITHUB_CLIENT_ID", std::nullopt);
    EXPECT_EQ(error_of(github_start_binding(bindings)),
              "MENDREL_GITHUB_CLIENT_ID is required before binding a GitHub account.");
  }
  testing::ScopedEnv client("MENDREL_GITHUB_CLIENT_ID", " Iv1.stand-in ");

  // A missing, zero or negative interval is 5 seconds.
  for (const Json& interval : {Json(nullptr), Json(0), Json(-3), Json(7)}) {
    github.set("POST /login/device/code",
               {reply(200, device_reply(github, {{"interval", interval}}))});
    auto started = github_start_binding(bindings);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ((*started)["interval"], interval == 7 ? 7 : 5) << interval;
    EXPECT_EQ((*started)["scope"], "repo");
    EXPECT_EQ((*started)["userCode"], "ABCD-1234");
    EXPECT_EQ(bindings.sessions.at((*started)["sessionId"]).client_id, "Iv1.stand-in");
  }
  EXPECT_EQ(desktop.opened(4), std::vector<std::string>(4, github.origin() + "/login/device"));
  const Json sent = github.requests_of("POST", "/login/device/code").at(0);
  EXPECT_EQ(sent["body"], "client_id=Iv1.stand-in&scope=repo");
  EXPECT_EQ(sent["headers"]["Accept"], "application/json");
  EXPECT_EQ(sent["headers"]["Content-Type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(sent["headers"]["User-Agent"], "Mendrel");

  struct Case {
    Json reply;
    std::string expected;
  };
  const Case refusals[] = {
      {reply(200, device_reply(github, {{"expires_in", 0}})),
       "GitHub did not return a valid expiration time."},
      {reply(200, device_reply(github, {{"expires_in", nullptr}})),
       "GitHub did not return a valid expiration time."},
      {reply(200, {{"error", "unauthorized_client"}}), "unauthorized_client"},
      {reply(200, {{"error", "e"}, {"error_description", "Described."}}), "Described."},
      {reply(200, device_reply(github, {{"user_code", nullptr}})),
       "GitHub did not return a valid user code."},
      {reply(400, {{"error", "bad"}, {"error_description", nullptr}}),
       "GitHub request failed. GitHub status: 400 Bad Request."},
      {reply(401, {{"error", "incorrect_client_credentials"}}),
       "incorrect_client_credentials GitHub status: 401 Unauthorized."},
      {reply(200, device_reply(github, {{"interval", 5.0}})),
       "invalid type: floating point `5.0`, expected i64"},
      {reply(200, device_reply(github, {{"verification_uri", "https://evil.test/login/device"}})),
       "Only the GitHub device verification URL can be opened."},
      {reply(200, device_reply(github, {{"verification_uri", github.origin() + "/login/device/"}})),
       "Only the GitHub device verification URL can be opened."},
      {testing::text_reply(200, "<html>"), "error decoding response body"},
  };
  desktop.clear();
  for (const auto& refusal : refusals) {
    github.set("POST /login/device/code", {refusal.reply});
    const std::size_t before = bindings.sessions.size();
    EXPECT_EQ(error_of(github_start_binding(bindings)), refusal.expected) << refusal.reply;
    EXPECT_EQ(bindings.sessions.size(), before);
  }
  EXPECT_TRUE(desktop.opened(0, std::chrono::milliseconds(300)).empty());

  // A refusal that speaks of a time-out is GitHub's answer, not a network failure: one request.
  const std::size_t asked = github.requests_of("POST", "/login/device/code").size();
  github.set(
      "POST /login/device/code",
      {reply(400, {{"error", "e"}, {"error_description", "Connection timed out upstream."}})});
  EXPECT_EQ(error_of(github_start_binding(bindings)),
            "Connection timed out upstream. GitHub status: 400 Bad Request.");
  EXPECT_EQ(github.requests_of("POST", "/login/device/code").size(), asked + 1);

  EXPECT_EQ(error_of(github_open_verification_url(github.origin() + "/login/device/")),
            "Only the GitHub device verification URL can be opened.");
  EXPECT_EQ(error_of(github_open_verification_url(github.origin() + "/login/device")), "");
  EXPECT_EQ(desktop.opened(1), std::vector<std::string>{github.origin() + "/login/device"});
}

TEST(GitHubBinding, StartRefusesWithoutACredentialStoreBeforeAskingGitHub) {
  if (auto run = rerun_with_keyring(Keyring::unavailable)) return expect_passed_without_token(*run);
  GitHubStandIn github;
  testing::ScopedEnv client("MENDREL_GITHUB_CLIENT_ID", "Iv1.stand-in");
  GitHubBindingState bindings;
  EXPECT_TRUE(error_of(github_start_binding(bindings))
                  .starts_with("Secure credential storage is unavailable: "));
  EXPECT_TRUE(github.requests().empty());
}

TEST(GitHubBinding, TransientRepliesAreTriedThriceOthersOnce) {
  GitHubStandIn github;
  github.set("GET /user", {reply(504, Json::object())});
  EXPECT_EQ(error_of(fetch_github_user(kToken)),
            "GitHub user validation failed with 504 Gateway Timeout.");
  auto tries = github.requests_of("GET", "/user");
  ASSERT_EQ(tries.size(), 3u);
  EXPECT_NEAR(seconds_between(tries[0], tries[1]), 0.9, 0.25);
  EXPECT_NEAR(seconds_between(tries[1], tries[2]), 1.8, 0.25);
  EXPECT_EQ(tries[0]["headers"]["Authorization"], std::string("Bearer ") + kToken);
  EXPECT_EQ(tries[0]["headers"]["X-GitHub-Api-Version"], "2022-11-28");

  GitHubStandIn again;
  again.set("GET /user", {reply(401, {{"message", "Bad credentials"}})});
  EXPECT_EQ(error_of(fetch_github_user(kToken)),
            "GitHub user validation failed with 401 Unauthorized.");
  EXPECT_EQ(again.requests_of("GET", "/user").size(), 1u);

  struct Case {
    Json reply;
    std::string expected;
  };
  const Case cases[] = {
      {testing::text_reply(502, "<html>bad gateway</html>"), "error decoding response body"},
      {reply(200, {{"id", 1}, {"login", ""}}), "Unable to validate the authorized GitHub account."},
      {reply(200, {{"login", "x"}}), "Unable to validate the authorized GitHub account."},
      {testing::text_reply(200, R"({"id":9223372036854775808,"login":"x"})"),
       "error decoding response body"},
      {testing::text_reply(200, std::string(http::kJsonReplyMaxBytes + 1, ' ')),
       "request or response body error for url (" + again.origin() +
           "/user): the reply is larger than the 16 MiB accepted"},
  };
  for (const auto& c : cases) {
    again.set("GET /user", {c.reply});
    EXPECT_EQ(error_of(fetch_github_user(kToken)), c.expected) << c.reply;
  }
  again.set("GET /user", {reply(200, {{"id", 9}, {"login", "mona"}})});
  auto user = fetch_github_user(kToken);
  ASSERT_TRUE(user) << user.error().text;
  EXPECT_TRUE(user->scopes.empty());
  EXPECT_EQ(user->account["avatarUrl"], "");
  EXPECT_EQ(user->account["name"], nullptr);
  EXPECT_EQ(user->account["profileUrl"], again.origin() + "/mona");
}

TEST(GitHubBinding, CompletePollsAsToldStoresTheTokenAndAnswersTheStatus) {
  if (auto run = rerun_with_keyring(Keyring::unlocked)) return expect_passed_without_token(*run);
  testing::FakeDesktop::instance();
  GitHubStandIn github;
  testing::ScopedEnv client("MENDREL_GITHUB_CLIENT_ID", "Iv1.stand-in");
  testing::SettingsApp app;
  GitHubBindingState bindings;
  github.set("POST /login/device/code", {reply(200, device_reply(github))});
  github.set("POST /login/oauth/access_token",
             {reply(200, {{"error", "authorization_pending"}}),
              reply(200, {{"error", "slow_down"}, {"interval", 2}}),
              reply(200, {{"access_token", kToken}, {"token_type", "bearer"}})});
  github.set("GET /user", {user_reply()});
  auto started = github_start_binding(bindings);
  ASSERT_TRUE(started) << started.error();
  const std::string session = (*started)["sessionId"];

  auto status = github_complete_binding(app.state(), bindings, session);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["connected"], true);
  EXPECT_EQ((*status)["configured"], true);
  EXPECT_EQ((*status)["hasVersionManagementScope"], true);
  EXPECT_EQ((*status)["requiresRebindForVersionManagement"], false);
  EXPECT_EQ((*status)["scopes"], Json({"read:user", "repo"}));
  EXPECT_EQ((*status)["account"]["login"], "octocat");
  EXPECT_EQ((*status)["account"]["profileUrl"], github.origin() + "/octocat");

  // One interval, the same again, then slow_down's current + 5 s; the account
  // check one interval after the token.
  const auto device = github.requests_of("POST", "/login/device/code").at(0);
  const auto polls = github.requests_of("POST", "/login/oauth/access_token");
  const auto checks = github.requests_of("GET", "/user");
  ASSERT_EQ(polls.size(), 3u);
  EXPECT_GE(seconds_between(device, polls[0]), 0.95);
  EXPECT_NEAR(seconds_between(polls[0], polls[1]), 1.0, 0.3);
  EXPECT_NEAR(seconds_between(polls[1], polls[2]), 6.0, 0.3);
  EXPECT_NEAR(seconds_between(polls[2], checks.at(0)), 6.0, 0.3);
  EXPECT_EQ(polls[0]["body"],
            "client_id=Iv1.stand-in&device_code=dev-1&grant_type=urn%3Aietf%3Aparams%3Aoauth%"
            "3Agrant-type%3Adevice_code");

  EXPECT_EQ(settings::read_setting(app.state(), "github.token")->value(), "keyring:github.token");
  EXPECT_EQ(platform::read_credential("github.token")->value(), kToken);
  const std::string account = settings::read_setting(app.state(), "github.account")->value();
  EXPECT_EQ(account.find(kToken), std::string::npos);
  EXPECT_EQ(Json::parse(account)["id"], 583231);
  EXPECT_EQ(status->dump().find(kToken), std::string::npos);

  EXPECT_EQ(error_of(github_complete_binding(app.state(), bindings, session)),
            "GitHub binding session is no longer available.");
  EXPECT_EQ(error_of(github_complete_binding(app.state(), bindings, "")),
            "GitHub binding session is no longer available.");
}

TEST(GitHubBinding, ExpiryNamesTheLastNetworkErrorAndRefusalsEndTheSession) {
  if (auto run = rerun_with_keyring(Keyring::unlocked)) return expect_passed_without_token(*run);
  testing::FakeDesktop::instance();
  GitHubStandIn github;
  testing::ScopedEnv client("MENDREL_GITHUB_CLIENT_ID", "Iv1.stand-in");
  testing::SettingsApp app;
  GitHubBindingState bindings;
  auto start = [&] {
    auto started = github_start_binding(bindings);
    EXPECT_TRUE(started) << started.error();
    return started ? (*started)["sessionId"].get<std::string>() : std::string();
  };

  github.set("POST /login/device/code", {reply(200, device_reply(github, {{"expires_in", 5}}))});
  github.set("POST /login/oauth/access_token",
             {reply(504, Json::object()), reply(504, Json::object()), reply(504, Json::object()),
              reply(200, {{"error", "authorization_pending"}})});
  const std::string expiring = start();
  EXPECT_EQ(error_of(github_complete_binding(app.state(), bindings, expiring)),
            "GitHub authorization expired before Mendrel could confirm it. Last network error: "
            "GitHub request failed. GitHub status: 504 Gateway Timeout.");
  EXPECT_FALSE(bindings.sessions.contains(expiring));

  github.set("POST /login/device/code", {reply(200, device_reply(github))});
  struct Case {
    Json reply;
    std::string expected;
  };
  const Case refusals[] = {
      {reply(200, {{"error", "access_denied"}}), "access_denied"},
      {reply(200, {{"error", "expired_token"}, {"error_description", "The code expired."}}),
       "The code expired."},
      {reply(200, Json::object()), "GitHub authorization failed."},
  };
  for (const auto& refusal : refusals) {
    github.set("POST /login/oauth/access_token", {refusal.reply});
    const std::string session = start();
    EXPECT_EQ(error_of(github_complete_binding(app.state(), bindings, session)), refusal.expected);
    EXPECT_FALSE(bindings.sessions.contains(session));
  }
  EXPECT_FALSE(settings::read_setting(app.state(), "github.token")->has_value());
}

TEST(GitHubStatus, StoredRowsDecideTheAccountAndATokenItsScopes) {
  if (auto run = rerun_with_keyring(Keyring::unlocked)) return expect_passed_without_token(*run);
  GitHubStandIn github;
  testing::ScopedEnv none("MENDREL_GITHUB_CLIENT_ID", std::nullopt);
  testing::SettingsApp app;
  const auto& state = app.state();
  const Json unbound = {{"account", nullptr},
                        {"configured", false},
                        {"connected", false},
                        {"hasVersionManagementScope", false},
                        {"requiresRebindForVersionManagement", false},
                        {"scopes", Json::array()}};
  EXPECT_EQ(github_get_status(state).value(), unbound);

  const Json account = {{"avatarUrl", ""},    {"connectedAt", 5}, {"id", 1},
                        {"login", "octocat"}, {"name", 7},        {"profileUrl", "p"},
                        {"extra", true}};
  ASSERT_TRUE(settings::write_setting(state, "github.account", account.dump()));
  // A token kept in the row itself is no token: nothing is sent.
  ASSERT_TRUE(settings::write_setting(state, "github.token", kToken));
  auto status = github_get_status(state).value();
  EXPECT_EQ(status["connected"], true);
  EXPECT_EQ(status["requiresRebindForVersionManagement"], true);
  EXPECT_EQ(status["account"], Json({{"avatarUrl", ""},
                                     {"connectedAt", 5},
                                     {"id", 1},
                                     {"login", "octocat"},
                                     {"name", nullptr},
                                     {"profileUrl", "p"}}));
  // Another secret's marker is not GitHub's token either.
  ASSERT_TRUE(platform::write_credential("ai.apiKey", "sk-other-secret"));
  ASSERT_TRUE(settings::write_setting(state, "github.token", "keyring:ai.apiKey"));
  EXPECT_EQ(github_get_status(state).value()["scopes"], Json::array());
  EXPECT_TRUE(github.requests().empty());

  ASSERT_TRUE(platform::write_credential("github.token", kToken));
  ASSERT_TRUE(settings::write_setting(state, "github.token", "keyring:github.token"));
  for (const auto& [scopes, has_repo] : std::vector<std::pair<std::string, bool>>{
           {"public_repo", false}, {"REPO", false}, {"repo, gist", true}}) {
    github.set("GET /user", {user_reply(scopes)});
    status = github_get_status(state).value();
    EXPECT_EQ(status["hasVersionManagementScope"], has_repo) << scopes;
    EXPECT_EQ(status["requiresRebindForVersionManagement"], !has_repo) << scopes;
  }

  for (const char* shape :
       {R"({"id":"1","login":"a","avatarUrl":"","profileUrl":"","connectedAt":1})", "[]", "null"}) {
    ASSERT_TRUE(settings::write_setting(state, "github.account", shape));
    EXPECT_EQ(github_get_status(state).value()["account"], nullptr) << shape;
  }
  ASSERT_TRUE(settings::write_setting(state, "github.account", "{"));
  EXPECT_FALSE(github_get_status(state));

  // Unbinding deletes GitHub's token and both rows, and leaves other secrets alone.
  auto unbound_now = github_unbind(state);
  ASSERT_TRUE(unbound_now) << unbound_now.error();
  EXPECT_EQ(*unbound_now, unbound);
  EXPECT_FALSE(platform::read_credential("github.token")->has_value());
  EXPECT_FALSE(settings::read_setting(state, "github.token")->has_value());
  EXPECT_FALSE(settings::read_setting(state, "github.account")->has_value());
  ASSERT_TRUE(settings::write_setting(state, "github.token", "keyring:ai.apiKey"));
  ASSERT_TRUE(github_unbind(state));
  EXPECT_EQ(platform::read_credential("ai.apiKey")->value(), "sk-other-secret");
  EXPECT_FALSE(settings::read_setting(state, "github.token")->has_value());
  EXPECT_TRUE(github_unbind(state));
}

TEST(GitHubStatus, UnbindingKeepsTheRowsWhenTheStoreCannotDeleteTheToken) {
  if (auto run = rerun_with_keyring(Keyring::unavailable)) return expect_passed_without_token(*run);
  testing::SettingsApp app;
  ASSERT_TRUE(settings::write_setting(app.state(), "github.token", "keyring:github.token"));
  ASSERT_TRUE(settings::write_setting(app.state(), "github.account", "{}"));
  EXPECT_TRUE(error_of(github_unbind(app.state()))
                  .starts_with("Secure credential storage is unavailable: "));
  EXPECT_TRUE(settings::read_setting(app.state(), "github.token")->has_value());
  EXPECT_TRUE(settings::read_setting(app.state(), "github.account")->has_value());
}

}  // namespace
}  // namespace mendrel::github

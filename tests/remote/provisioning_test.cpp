// Provisioning against a scripted Management API stand-in on 127.0.0.1, with the
// secrets in a private Secret Service; the whole road once more against
// PostgreSQL 15 over verified TLS.
#include "remote/provisioning.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/endpoints.h"
#include "base/http_client.h"
#include "platform/credential_store.h"
#include "remote/config_commands.h"
#include "support/error_of.h"
#include "support/folder_bytes.h"
#include "support/keyring_session.h"
#include "support/postgres_server.h"
#include "support/settings_app.h"
#include "support/stand_in_process.h"

namespace mendrel::remote {
namespace {

using testing::Keyring;
using testing::rerun_with_keyring;

// These three secrets are searched for in the child's output and in the app's folder, so each must
// be a string that could not turn up there by chance. The key choice in PollsAndKeys also relies
// on how the secret key begins.
constexpr const char* kToken = "sbp_provision_token_19c4";
constexpr const char* kPassword = "provision-db-pass-88e1";
constexpr const char* kSecretKey = "sb_secret_9d2f41aa0c7e";
// Twenty lowercase letters. The ref becomes part of request paths, and
// ReplyDetailsRefsAndRedirects shows that capitals, a slash or a dot in a ref are refused, so a
// changed value has to stay within what is accepted.
constexpr const char* kRef = "qwertyuiopasdfghjklz";

// Judges a test that has already run in a child process: it must have passed, and nothing it
// printed may hold one of the secrets.
void expect_passed_without_secrets(const testing::ChildRun& run) {
  EXPECT_TRUE(run.passed) << run.output;
  for (const char* secret : {kToken, kPassword, kSecretKey}) {
    EXPECT_EQ(run.output.find(secret), std::string::npos) << run.output;
  }
}

// Builds one scripted reply with a JSON body. A route takes a list of these.
Json reply(int status, Json body) {
  return {{"status", status}, {"json", std::move(body)}};
}
// The same for a body sent letter for letter, which is how the tests get empty, blank and non-JSON
// replies.
Json text_reply(int status, std::string text) {
  return {{"status", status}, {"text", text}};
}

// A project record as the Management API lists it. With the defaults it is ready and belongs to
// "acme", so a test names only what differs.
Json project(const std::string& ref, const std::string& status = "ACTIVE_HEALTHY",
             std::optional<std::string> slug = "acme") {
  Json value = {{"name", "mendrel"},
                {"ref", ref},
                {"status", status},
                {"database", {{"host", "db." + ref + ".supabase.test"}}}};
  // With nullopt the key is left out, not set to null, so the record says nothing about its
  // organization.
  if (slug) value["organization_slug"] = *slug;
  return value;
}

// A provisioning run against the stand-in: the app, its script and its requests.
class Provisioning {
 public:
  // The server is started with the path of a script that is written only afterwards, and route()
  // rewrites it while the server runs. A route therefore has to be in place before the request
  // that needs it, not before the start.
  Provisioning() : stand_in_("remote/supabase_stand_in.py", {script_path()}) {
    EXPECT_TRUE(stand_in_.running());
    endpoints::RemoteEndpoints endpoints;
    endpoints.management_api_origin = origin();
    endpoints.project_origin = origin();
    // Some runs go through 24 polls, so the wait between them is cut to one.
    endpoints.wait_ms = 1;
    // The endpoints are shared by the whole process, and the newest Provisioning wins. Where a
    // test makes several in one scope, finish with one before making the next, or its calls go to
    // the other's server.
    endpoints::replace(endpoints);
    // Organization found, no project yet; a project that never gets further.
    script_ = {{"GET /v1/organizations/acme", {reply(200, {{"slug", "acme"}})}},
               {"GET /v1/organizations/acme/projects", {reply(200, Json::array())}},
               {"POST /v1/projects", {reply(201, project(kRef, "COMING_UP"))}},
               {std::string("GET /v1/projects/") + kRef, {reply(500, {{"message", "stop"}})}}};
    write_script();
  }
  // Puts default endpoints back, so that later code does not go on calling a server that has
  // ended.
  ~Provisioning() { endpoints::replace({}); }

  std::string origin() const { return stand_in_.url(""); }
  // Replaces the whole list of replies for a route. They are handed out in order and the last one
  // is repeated: a single 404 for the keys route answers 24 requests in PollsAndKeys.
  void route(const std::string& route, Json replies) {
    script_[route] = std::move(replies);
    write_script();
  }
  // Asks the server for its own log. The asking call is not in the answer, so a test can expect an
  // empty log when nothing was sent.
  Json requests() {
    http::Request request("GET", stand_in_.url("/__requests"));
    return Json::parse(http::send(request)->body);
  }
  // The requests of one route, in order.
  std::vector<Json> requests_of(const std::string& method, const std::string& path) {
    // Paths are compared whole, query included. Counting "/v1/projects" thus leaves out the polls
    // of a single project, and the keys route is found only with its "?reveal=true".
    std::vector<Json> found;
    // The list returned by requests() lives until the loop ends, because the loop binds it to a
    // reference.
    for (const auto& request : requests()) {
      if (request["method"] == method && request["path"] == path) found.push_back(request);
    }
    return found;
  }
  // Returns the error text of the command, so it suits runs that are expected to fail. The run
  // that succeeds calls app.ok itself.
  std::string create(const Json& config = {{"organizationSlug", "acme"},
                                           {"personalAccessToken", kToken},
                                           {"databasePassword", kPassword}}) {
    return app.error("remote_create_mendrel_project", {{"config", config}});
  }

  // Each run has its own app. The first test depends on this: a new app does not find the token
  // that the earlier one saved.
  testing::SettingsApp app;

 private:
  std::string script_path() const { return (script_dir_.path() / "script.json").string(); }
  // The stream is a temporary that closes at the end of the statement, so the full script is on
  // disk before the next request can be made.
  void write_script() { std::ofstream(script_path()) << script_.dump(); }
  // Keep this order: the constructor passes script_path() to stand_in_, so the folder must exist
  // first. On the way out stand_in_ is destroyed before the folder it reads from.
  testing::TempDir script_dir_;
  Json script_ = Json::object();
  testing::StandInProcess stand_in_;
};

// Where the default script ends a run: the first poll of the project is answered with 500. Reuse
// and creation both get there, so this text shows that the choice of project is over, and its ref
// shows which project was chosen.
const std::string kStop =
    std::string("Supabase Management API GET /v1/projects/") + kRef + " failed (500): stop";

// The order of steps is what counts here: the organization is looked up first, and a 404 ends the
// run with advice in place of the API's own "Not found".
TEST(RemoteProvisioning, AnUnknownOrganizationFailsBeforeAnythingIsCreated) {
  // A value means the test has already run in a child with its own keyring, and only the outcome
  // is left to check. Without a value this process is that child, and the body below runs.
  if (auto run = rerun_with_keyring(Keyring::unlocked)) return expect_passed_without_secrets(*run);
  Provisioning run;
  run.route("GET /v1/organizations/acme", {reply(404, {{"message", "Not found"}})});
  const std::string text =
      "Supabase organization slug \"acme\" was not found. Use the organization slug from the "
      "Supabase dashboard URL, not the display name.";
  EXPECT_EQ(run.create(), text);
  const Json config = run.app.ok("settings_get_remote_config");
  // The failure is kept in the settings with the same text the caller got. The token stays saved
  // in spite of it, so a second attempt need not ask for it again.
  EXPECT_EQ(config["status"], "failed");
  EXPECT_EQ(config["lastError"], text);
  EXPECT_TRUE(config["patSaved"]);
  EXPECT_TRUE(run.requests_of("POST", "/v1/projects").empty());
  // The first request is the organization lookup; its headers show the form of a call without a
  // body.
  const Json sent = run.requests()[0];
  EXPECT_EQ(sent["headers"]["Authorization"], std::string("Bearer ") + kToken);
  EXPECT_EQ(sent["headers"]["Accept"], "application/json");
  EXPECT_EQ(sent["headers"]["User-Agent"], "Mendrel");
  // A GET without a body must not announce a content type. The POST in
  // CreationFallsBackToThePlainRegionForm does send one.
  EXPECT_FALSE(sent["headers"].contains("Content-Type"));

  // Without a token or password given or stored, nothing is asked at all.
  testing::SettingsApp fresh;
  // The token is checked before the password: with neither given, only the token is named, and
  // once "t" is given the password is asked for.
  EXPECT_EQ(
      fresh.error("remote_create_mendrel_project", {{"config", {{"organizationSlug", "acme"}}}}),
      "Supabase personal access token is required.");
  EXPECT_EQ(fresh.error("remote_create_mendrel_project",
                        {{"config", {{"organizationSlug", "acme"}, {"personalAccessToken", "t"}}}}),
            "Supabase database password is required.");
  // These refusals come before the run starts, so unlike the failure above they are not recorded
  // as "failed".
  EXPECT_EQ(fresh.ok("settings_get_remote_config")["status"], "notConfigured");
}

// Reuse and creation end in the same error, so the number of POSTs is what tells them apart.
TEST(RemoteProvisioning, TheProjectListDecidesBetweenReuseAndCreation) {
  if (auto run = rerun_with_keyring(Keyring::unlocked)) return expect_passed_without_secrets(*run);
  const std::string other = "zyxwvutsrqponmlkjihg";
  struct Case {
    std::string name;
    Json organization_list;  // replies of the organization's list
    Json all_projects;       // replies of GET /v1/projects
    bool reused;
  };
  // A null all_projects means the second list must not be asked for. In "fallback list, same slug"
  // the project of "beta" comes first and has the right name, but it is passed over for the one of
  // "acme". The organization's own list needs no slug, since it holds that organization's
  // projects, while the list of all projects does. Names must match exactly: neither "Mendrel" nor
  // "mendrel " with its space counts.
  const Case cases[] = {
      {"bare array", {reply(200, Json::array({project(kRef)}))}, nullptr, true},
      {"projects key", {reply(200, {{"projects", Json::array({project(kRef)})}})}, nullptr, true},
      {"object without projects",
       {reply(200, {{"items", Json::array({project(other)})}})},
       nullptr,
       false},
      {"no slug in the organization's list",
       {reply(200, Json::array({project(kRef, "ACTIVE_HEALTHY", std::nullopt)}))},
       nullptr,
       true},
      {"name in other case",
       {reply(200, Json::array({merge_json_object(project(other), {{"name", "Mendrel"}}),
                                merge_json_object(project(other), {{"name", "mendrel "}})}))},
       nullptr,
       false},
      {"fallback list, same slug",
       {reply(404, {{"message", "gone"}})},
       {reply(200, Json::array({project(other, "ACTIVE", "beta"), project(kRef)}))},
       true},
      {"fallback list, no slug is no proof",
       {reply(404, {{"message", "gone"}})},
       {reply(200, Json::array({project(other, "ACTIVE", std::nullopt)}))},
       false},
  };
  for (const auto& test : cases) {
    // A new run for each case, so that the request counts below start from zero.
    Provisioning run;
    run.route("GET /v1/organizations/acme/projects", test.organization_list);
    if (!test.all_projects.is_null()) run.route("GET /v1/projects", test.all_projects);
    // This also checks the ref: had the run taken the project called other, it would have polled
    // another path and ended with another text.
    EXPECT_EQ(run.create(), kStop) << test.name;
    EXPECT_EQ(run.requests_of("POST", "/v1/projects").size(), test.reused ? 0u : 1u) << test.name;
    // The list of all projects is asked for once, after the 404, and not at all when the first
    // list could be read.
    EXPECT_EQ(run.requests_of("GET", "/v1/projects").size(), test.all_projects.is_null() ? 0u : 1u)
        << test.name;
    EXPECT_EQ(run.app.ok("settings_get_remote_config")["lastError"], kStop) << test.name;
  }

  // A 500 is no reason to try the second list; it ends the run, and "down" is taken from the error
  // field because there is no message.
  Provisioning failing;
  failing.route("GET /v1/organizations/acme/projects", {reply(500, {{"error", "down"}})});
  EXPECT_EQ(failing.create(),
            "Supabase Management API GET /v1/organizations/acme/projects failed (500): down");
  Provisioning unreadable;
  unreadable.route("GET /v1/organizations/acme/projects",
                   {reply(200, {{"projects", Json::array({{{"name", 5}}})}})});
  // The reader's text has no line and column here, as it has when a value is read that was already
  // parsed.
  EXPECT_EQ(unreadable.create(), "invalid type: integer `5`, expected a string");
}

// A project is asked for in two forms: first with region_selection, then, if that is refused with
// 400, 404 or 422, with a plain region.
TEST(RemoteProvisioning, CreationFallsBackToThePlainRegionForm) {
  if (auto run = rerun_with_keyring(Keyring::unlocked)) return expect_passed_without_secrets(*run);
  for (int status : {400, 404, 422}) {
    Provisioning run;
    // The first POST gets the refusal and the second gets the project, after which the run goes on
    // to the poll and stops there.
    run.route("POST /v1/projects",
              {reply(status, {{"message", "no"}}), reply(201, project(kRef, "COMING_UP"))});
    EXPECT_EQ(run.create({{"organizationSlug", "acme"},
                          {"region", "eu-west-2"},
                          {"personalAccessToken", kToken},
                          {"databasePassword", kPassword}}),
              kStop);
    const auto posts = run.requests_of("POST", "/v1/projects");
    ASSERT_EQ(posts.size(), 2u) << status;
    // The bodies are compared as text, so the order of keys counts too: they are sorted by name.
    // The two differ only in how they give the region.
    EXPECT_EQ(posts[0]["body"],
              std::string(R"({"db_pass":")") + kPassword +
                  R"(","name":"mendrel","organization_slug":"acme","region_selection":)"
                  R"({"code":"eu-west-2","type":"specific"}})");
    EXPECT_EQ(posts[1]["body"], std::string(R"({"db_pass":")") + kPassword +
                                    R"(","name":"mendrel","organization_slug":"acme",)"
                                    R"("region":"eu-west-2"})");
    EXPECT_EQ(posts[0]["headers"]["Content-Type"], "application/json");
  }

  // A 401 would meet the second form just the same, so there is one POST and the API's own message
  // is passed on.
  Provisioning unauthorised;
  unauthorised.route("POST /v1/projects", {reply(401, {{"message", "bad token"}})});
  EXPECT_EQ(unauthorised.create(),
            "Supabase Management API POST /v1/projects failed (401): bad token");
  EXPECT_EQ(unauthorised.requests_of("POST", "/v1/projects").size(), 1u);

  // The single 404 is given to both forms. When the second fails as well, the caller gets advice
  // about slug and region instead of "no", and the settings keep that text.
  Provisioning missing;
  missing.route("POST /v1/projects", {reply(404, {{"message", "no"}})});
  const std::string text =
      "Supabase could not create the Mendrel project. Check that the organization slug is "
      "correct and that the selected region is available for new projects.";
  EXPECT_EQ(missing.create(), text);
  EXPECT_EQ(missing.app.ok("settings_get_remote_config")["lastError"], text);

  // A body of blanks alone is read as null, and it is the project record that does not accept
  // null.
  Provisioning empty;
  empty.route("POST /v1/projects", {text_reply(201, " \n")});
  EXPECT_EQ(empty.create(), "invalid type: null, expected struct SupabaseProjectResponse");
}

TEST(RemoteProvisioning, ReplyDetailsRefsAndRedirects) {
  if (auto run = rerun_with_keyring(Keyring::unlocked)) return expect_passed_without_secrets(*run);
  const std::string prefix = "Supabase Management API GET /v1/organizations/acme failed (503): ";
  struct Detail {
    Json reply;
    std::string detail;
  };
  // A message that is text comes first, then an error that is text. A message of another type does
  // not give way to the error: with 5 and "x" the whole body is quoted. So is a body whose error
  // is blank, while an empty body gets a fixed sentence.
  const Detail details[] = {
      {reply(503, {{"message", "busy"}, {"error", "x"}}), "busy"},
      {reply(503, {{"message", 5}, {"error", "x"}}), R"({"error": "x", "message": 5})"},
      {reply(503, {{"error", "  "}}), R"({"error": "  "})"},
      {text_reply(503, ""), "Supabase Management API request failed."},
      {text_reply(503, "<html>down</html>"), "<html>down</html>"},
  };
  for (const auto& test : details) {
    Provisioning run;
    run.route("GET /v1/organizations/acme", {test.reply});
    EXPECT_EQ(run.create(), prefix + test.detail);
  }

  // A blank organization reply is accepted; a bad ref never reaches a path.
  for (const char* ref : {"", "ABCDEF", "abc/def", "abc.def"}) {
    Provisioning run;
    run.route("GET /v1/organizations/acme", {text_reply(200, "")});
    run.route("POST /v1/projects", {reply(201, project(ref))});
    EXPECT_EQ(run.create(), "Supabase did not return a project ref.") << ref;
    // The three are the organization, the project list and the POST. A fourth would be a poll with
    // the bad ref in its path.
    EXPECT_EQ(run.requests().size(), 3u) << ref;
  }

  // The token goes to no other origin, and not at all when it cannot be a header.
  Provisioning redirected;
  // The same server under another host name: with port 4000 the target is
  // localhost:4000/elsewhere. The host differs, so the origin does, yet a followed redirect would
  // still land in this log. The search runs from the end, to find the colon before the port and
  // not the one after "http".
  const std::string elsewhere = redirected.origin();
  const std::string other_origin =
      "http://localhost:" + elsewhere.substr(elsewhere.rfind(':') + 1) + "/elsewhere";
  redirected.route("GET /v1/organizations/acme",
                   {{{"status", 302}, {"headers", {{"Location", other_origin}}}, {"text", ""}}});
  EXPECT_EQ(redirected.create(),
            "Supabase Management API GET /v1/organizations/acme network failed: redirect to "
            "another origin refused (" +
                other_origin + ")");
  // The error alone would not prove that the token stayed back; the log does.
  EXPECT_TRUE(redirected.requests_of("GET", "/elsewhere").empty());

  // A control character cannot stand in a header value, so building the header fails and the run
  // ends before its first request.
  Provisioning control;
  const std::string answer = control.create({{"organizationSlug", "acme"},
                                             {"personalAccessToken", "tok\x01en"},
                                             {"databasePassword", kPassword}});
  EXPECT_TRUE(answer.ends_with("failed to parse header value")) << answer;
  EXPECT_TRUE(control.requests().empty());
}

// Polls of the project and requests for its keys both stop after 24 tries. The keys are mostly
// fetched directly, without the app.
TEST(RemoteProvisioning, PollsAndKeys) {
  if (auto run = rerun_with_keyring(Keyring::unlocked)) return expect_passed_without_secrets(*run);
  const std::string poll = std::string("GET /v1/projects/") + kRef;
  const std::string keys_path = std::string("/v1/projects/") + kRef + "/api-keys?reveal=true";
  const std::string keys = "GET " + keys_path;
  // Never active: 24 polls, whatever the project's words or a missing host.
  Provisioning late;
  // None of the four replies is a ready project: one is still coming up, one is a 404, one is
  // active but has no database host, and one is "INACTIVE", which contains the word but does not
  // start with it. The last is repeated, so 3 + 21 replies make up the 24 polls.
  late.route(poll, {reply(200, project(kRef, "COMING_UP")), reply(404, {{"message", "no"}}),
                    reply(200, merge_json_object(project(kRef), {{"database", nullptr}})),
                    reply(200, project(kRef, "INACTIVE"))});
  EXPECT_EQ(late.create(), "Supabase project was created but did not become ready in time.");
  EXPECT_EQ(late.requests_of("GET", "/v1/projects/" + std::string(kRef)).size(), 24u);

  // Keys after two 404s, and their choice.
  struct KeyCase {
    std::string name;
    Json keys;
    std::string error;  // empty: keys are chosen
    // The secret key the choice must end with; empty when there is none, which is not an error.
    std::string probe_key = "";
  };
  // A key's prefix counts for more than its name, so kSecretKey wins over the "service_role" entry
  // listed before it. Without such prefixes, name and description decide in either letter case. An
  // entry "anon" without an api_key is no candidate, and lacking a publishable key is an error
  // while lacking a secret one is not.
  const KeyCase key_cases[] = {
      {"prefixes win",
       Json::array({{{"name", "anon"}, {"api_key", "eyJanon"}},
                    {{"name", "service_role"}, {"api_key", "eyJservice"}},
                    {{"name", "default"}, {"api_key", "sb_publishable_abc"}},
                    {{"name", "default"}, {"api_key", kSecretKey}}}),
       "", kSecretKey},
      {"names and descriptions",
       Json::array({{{"name", "x"}, {"description", "Legacy ANON key"}, {"api_key", "eyJa"}},
                    {{"name", "Service_Role"}, {"api_key", "eyJs"}}}),
       "", "eyJs"},
      {"no secret candidate", Json::array({{{"name", "publishable"}, {"api_key", "pk"}}}), "", ""},
      {"no publishable", Json::array({{{"name", "anon"}}, {{"name", "secret"}, {"api_key", "s"}}}),
       "Supabase did not return a publishable or anon API key."},
  };
  // An active status in any case and with more words counts: the run reaches the schema step.
  Provisioning active;
  active.route(poll, {reply(200, project(kRef, "active and more"))});
  EXPECT_TRUE(
      active.create().starts_with("Supabase database schema initialization failed at direct db."));
  for (const auto& test : key_cases) {
    // This object has to exist before the fetch: the function is given no address and finds the
    // server through the shared endpoints.
    Provisioning run;
    run.route(keys, {reply(404, {{"message", "no"}}), reply(404, {{"message", "no"}}),
                     reply(200, test.keys)});
    auto chosen = fetch_supabase_api_keys(kToken, kRef);
    EXPECT_EQ(testing::error_of(chosen), test.error) << test.name;
    if (chosen) {
      EXPECT_EQ(chosen->secret_key.value_or(""), test.probe_key) << test.name;
    }
    // Two 404s and the reply that carries the keys; after that nothing more is asked.
    EXPECT_EQ(run.requests_of("GET", keys_path).size(), 3u) << test.name;
  }

  Provisioning unreadable;
  // The first entry is well formed and holds the secret key, the second is the number 3. The error
  // is a fixed sentence that quotes neither the body nor the reader, so the key does not get into
  // it.
  unreadable.route(keys,
                   {text_reply(200, std::string(R"([{"api_key": ")") + kSecretKey + "\"}, 3]")});
  EXPECT_EQ(testing::error_of(fetch_supabase_api_keys(kToken, kRef)),
            "Supabase Management API " + keys + " failed (200): the reply could not be read.");

  Provisioning missing;
  missing.route(keys, {reply(404, {{"message", "no"}})});
  EXPECT_EQ(testing::error_of(fetch_supabase_api_keys(kToken, kRef)),
            "Supabase API keys were not available in time.");
  EXPECT_EQ(missing.requests_of("GET", keys_path).size(), 24u);
  Provisioning refused;
  // Only a 404 is taken as "not yet"; a 403 is reported at once.
  refused.route(keys, {reply(403, {{"message", "forbidden"}})});
  EXPECT_EQ(testing::error_of(fetch_supabase_api_keys(kToken, kRef)),
            "Supabase Management API " + keys + " failed (403): forbidden");
}

// The one run that reaches its end, with a real database for the schema step. Afterwards the key
// is read from the keyring, and the settings hold flags in its place.
TEST(RemoteProvisioning, TheWholeRoadStoresTheProjectAndOnlyMarkers) {
  if (auto run = rerun_with_keyring(Keyring::unlocked)) return expect_passed_without_secrets(*run);
  testing::PostgresServer database(kPassword, kRef);
  ASSERT_TRUE(database.running());
  Provisioning run;
  // Starts from the endpoints that Provisioning has just set and adds the database. Replacing them
  // before run is made would be undone by its constructor.
  auto endpoints = endpoints::current();
  endpoints.pooler_domain = testing::PostgresServer::kPoolerDomain;
  const auto port = static_cast<std::uint16_t>(database.port());
  // Direct and pooled connections all lead to the one server.
  endpoints.database_ports = {port, port, port};
  // The host name ends in .test, a reserved ending that public DNS does not resolve, so the
  // address is given beside it.
  endpoints.database_host_address = "127.0.0.1";
  endpoints.database_ca_file = database.ca_file();
  endpoints::replace(endpoints);
  // The project is already listed, so this run takes the path of reuse.
  run.route("GET /v1/organizations/acme/projects", {reply(200, Json::array({project(kRef)}))});
  run.route(std::string("GET /v1/projects/") + kRef, {reply(200, project(kRef))});
  run.route(std::string("GET /v1/projects/") + kRef + "/api-keys?reveal=true",
            {reply(200, Json::array({{{"name", "default"}, {"api_key", "sb_publishable_p"}},
                                     {{"name", "default"}, {"api_key", kSecretKey}}}))});
  run.route("GET /rest/v1/mendrel_remote_workspaces?select=id&limit=1",
            {reply(200, Json::array())});

  const Json answer =
      run.app.ok("remote_create_mendrel_project", {{"config",
                                                    {{"organizationSlug", "acme"},
                                                     {"personalAccessToken", kToken},
                                                     {"databasePassword", kPassword}}}});
  EXPECT_EQ(answer["reusedExistingProject"], true);
  const Json& config = answer["config"];
  EXPECT_EQ(config["status"], "initialized");
  EXPECT_EQ(config["projectRef"], kRef);
  // The project's address comes from the replaced endpoints, which is why the REST probe reaches
  // the same scripted server.
  EXPECT_EQ(config["projectUrl"], run.origin());
  EXPECT_EQ(config["databaseHost"], database.direct_host());
  EXPECT_TRUE(config["publishableKeySaved"]);
  EXPECT_TRUE(config["secretKeySaved"]);
  EXPECT_TRUE(config["initializedAt"].is_number());
  EXPECT_EQ(platform::read_credential(kSecretKeyAccount).value(), kSecretKey);
  const auto probes =
      run.requests_of("GET", "/rest/v1/mendrel_remote_workspaces?select=id&limit=1");
  ASSERT_EQ(probes.size(), 1u);
  // The probe uses the secret key, not the publishable one, and sends it in both headers.
  EXPECT_EQ(probes[0]["headers"]["apikey"], kSecretKey);
  EXPECT_EQ(probes[0]["headers"]["Authorization"], std::string("Bearer ") + kSecretKey);

  // The connection test needs only the stored key; a failing probe changes nothing.
  EXPECT_EQ(run.app.ok("remote_test_connection")["status"], "initialized");
  run.route("GET /rest/v1/mendrel_remote_workspaces?select=id&limit=1",
            {text_reply(401, "{\"message\":\"Invalid API key\"}")});
  // Here the body is quoted whole, where the Management API errors pick out the message.
  EXPECT_EQ(run.app.error("remote_test_connection"),
            "Supabase request failed with HTTP 401: {\"message\":\"Invalid API key\"}");
  EXPECT_EQ(run.app.ok("settings_get_remote_config")["status"], "initialized");

  // Creating again with nothing typed uses the stored token and password.
  run.route("GET /rest/v1/mendrel_remote_workspaces?select=id&limit=1",
            {reply(200, Json::array())});
  EXPECT_EQ(run.app.ok("remote_create_mendrel_project",
                       {{"config", {{"organizationSlug", "acme"}}}})["reusedExistingProject"],
            true);
  // The last request of the second run is the probe again, with the same key.
  EXPECT_EQ(run.requests().back()["headers"]["apikey"], kSecretKey);
  // Read after both runs, so that it covers whatever either of them wrote to the app's folder.
  const std::string files = testing::folder_bytes(run.app.dir.path());
  for (const char* secret : {kToken, kPassword, kSecretKey}) {
    EXPECT_EQ(files.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace mendrel::remote

// The data and Storage API client against a scripted HTTP stand-in on 127.0.0.1:
// the headers sent, the URLs formed, and every reply turned into its text.
#include "remote/rest_client.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/sha256.h"
#include "support/error_of.h"
#include "support/stand_in_process.h"
#include "support/temp_dir.h"

namespace mendrel::remote {
namespace {

using json::Json;
using testing::error_of;

// Sent twice with each call, as the apikey header and as the bearer token.
constexpr const char* kKey = "sb_secret_client_51ab";

Json reply(int status, Json body) {
  return {{"status", status}, {"json", std::move(body)}};
}
Json text_reply(int status, std::string text) {
  return {{"status", status}, {"text", std::move(text)}};
}

// GoogleTest makes a new fixture for each test, so every test has its own server, an empty script
// and an empty log.
class RestClient : public ::testing::Test {
 protected:
  RestClient() : stand_in_("remote/supabase_stand_in.py", {script_path()}) { write_script(); }

  // The suffix puts extra slashes after the project URL, to show that they do not end up in the
  // request path.
  RemoteSyncContext context(const std::string& suffix = "") const {
    return {stand_in_.url("") + suffix, kKey};
  }
  // Takes effect from the next request on, and replaces what the route answered before.
  void route(const std::string& route, Json replies) {
    script_[route] = std::move(replies);
    write_script();
  }
  std::vector<Json> requests() {
    http::Request request("GET", stand_in_.url("/__requests"));
    return Json::parse(http::send(request)->body).get<std::vector<Json>>();
  }

 private:
  std::string script_path() const { return (dir_.path() / "script.json").string(); }
  void write_script() { std::ofstream(script_path()) << script_.dump(); }
  // The folder must come before stand_in_, whose start needs the script's path.
  testing::TempDir dir_;
  Json script_ = Json::object();
  testing::StandInProcess stand_in_;
};

TEST_F(RestClient, RequestsCarryTheKeyAndOneSlashBeforeThePath) {
  // The route is the expected URL: the space in "a b+c" becomes a plus and the plus becomes %2B.
  // The two slashes after the project URL shrink to one; with any other path the scripted row
  // would not come back.
  route("GET /rest/v1/mendrel_remote_documents?select=id&id=eq.a+b%2Bc&limit=1",
        {reply(200, Json::array({{{"id", "a b+c"}}}))});
  auto rows = supabase_rest_select(context("//"), "mendrel_remote_documents",
                                   "select=id&id=eq." + form_encode("a b+c") + "&limit=1");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  EXPECT_EQ((*rows)[0]["id"], "a b+c");

  // A 201 with an empty body counts as success, which fits the return=minimal that the request
  // asks for.
  route("POST /rest/v1/mendrel_remote_workspaces", {text_reply(201, "")});
  ASSERT_TRUE(supabase_rest_upsert(context("/"), "mendrel_remote_workspaces",
                                   {Json{{"id", "w"}}, Json{{"id", "v"}}})
                  .has_value());
  // An empty list sends nothing.
  ASSERT_TRUE(supabase_rest_upsert(context(), "mendrel_remote_workspaces", {}).has_value());

  // Two requests from three upsert and select calls, since the empty list left no trace.
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& request : sent) {
    EXPECT_EQ(request["headers"]["Accept"], "application/json");
    EXPECT_EQ(request["headers"]["Authorization"], std::string("Bearer ") + kKey);
    EXPECT_EQ(request["headers"]["apikey"], kKey);
    EXPECT_EQ(request["headers"]["User-Agent"], "Mendrel");
  }
  // merge-duplicates is what turns PostgREST's insert into an upsert; without it an existing row
  // would be a conflict.
  EXPECT_EQ(sent[1]["headers"]["Prefer"], "resolution=merge-duplicates,return=minimal");
  EXPECT_EQ(sent[1]["headers"]["Content-Type"], "application/json");
  // All rows travel in one body, in the order given.
  EXPECT_EQ(sent[1]["body"], R"([{"id":"w"},{"id":"v"}])");
}

// The key is checked while the headers are built, so reads, upserts, uploads and bucket creation
// all fail with the same text.
TEST_F(RestClient, AKeyWithAControlCharacterSendsNothing) {
  // A line break would start a second header. The NUL key is made with its length, 4, because a
  // plain C string would end before the NUL. The third ends in DEL, which lies above the printable
  // characters.
  for (const std::string& key :
       {std::string("key\nInjected: 1"), std::string("key\0", 4), std::string("key\x7F")}) {
    const RemoteSyncContext bad{context().project_url, key};
    EXPECT_EQ(error_of(supabase_rest_select(bad, "t", "select=id")),
              "failed to parse header value");
    EXPECT_EQ(error_of(supabase_rest_upsert(bad, "t", {Json{{"id", 1}}})),
              "failed to parse header value");
    EXPECT_EQ(error_of(supabase_storage_upload(bad, {{"a"}}, "x", "text/plain")),
              "failed to parse header value");
    EXPECT_EQ(error_of(ensure_storage_bucket(bad)), "failed to parse header value");
  }
  // A tab is the one control character a header value may hold.
  EXPECT_TRUE(supabase_rest_headers("tab\tkey").has_value());
  EXPECT_TRUE(requests().empty());
}

TEST_F(RestClient, FailedRepliesGiveTheirDetail) {
  struct Case {
    Json reply;
    std::string text;
  };
  const std::string prefix = "Supabase request failed with HTTP ";
  // The message is used if it is text, then the error. With message 5 or a blank message the whole
  // body is quoted, and so is a list. An empty body leaves nothing after the colon, without a
  // sentence in its place.
  const Case cases[] = {
      {reply(409, {{"message", "duplicate key"}, {"error", "x"}}), prefix + "409: duplicate key"},
      {reply(400, {{"message", 5}, {"error", "bad"}}),
       prefix + R"(400: {"error": "bad", "message": 5})"},
      {reply(400, {{"error", "only error"}}), prefix + "400: only error"},
      {reply(400, {{"message", "  "}}), prefix + R"(400: {"message": "  "})"},
      {reply(503, Json::array({"list"})), prefix + R"(503: ["list"])"},
      {text_reply(500, "not json"), prefix + "500: not json"},
      {text_reply(500, ""), prefix + "500: "},
  };
  for (const auto& test : cases) {
    route("POST /rest/v1/t", {test.reply});
    EXPECT_EQ(error_of(supabase_rest_upsert(context(), "t", {Json{{"id", 1}}})), test.text);
  }
  // A read answers the body unchanged; a success that is not JSON fails in the reader.
  route("GET /rest/v1/t?select=id", {reply(500, {{"message", "m"}})});
  EXPECT_EQ(error_of(supabase_rest_select(context(), "t", "select=id")),
            prefix + R"(500: {"message": "m"})");
  route("GET /rest/v1/t?select=id", {text_reply(200, "<html>")});
  // Only the fact of an error is checked here, not the reader's wording.
  EXPECT_FALSE(error_of(supabase_rest_select(context(), "t", "select=id")).empty());
  route("GET /rest/v1/t?select=id", {reply(200, {{"id", 1}})});
  // The select does not insist on a list: any JSON value passes, so callers must check what they
  // were given.
  EXPECT_TRUE(supabase_rest_select(context(), "t", "select=id")->is_object());
  // A reply is read up to its cap, and no further.
  const std::string longest = "[\"" + std::string(http::kJsonReplyMaxBytes - 4, 'x') + "\"]";
  // The brackets and quotes take 4 bytes, so this body is exactly as long as the cap and still
  // passes.
  route("GET /rest/v1/t?select=id", {text_reply(200, longest)});
  EXPECT_EQ((*supabase_rest_select(context(), "t", "select=id"))[0].get<std::string>().size(),
            http::kJsonReplyMaxBytes - 4);
  // One more space is harmless as JSON, but it makes the body one byte too long.
  route("GET /rest/v1/t?select=id", {text_reply(200, longest + " ")});
  EXPECT_EQ(error_of(supabase_rest_select(context(), "t", "select=id")),
            "request or response body error for url (" + context().project_url +
                "/rest/v1/t?select=id): the reply is larger than the 16 MiB accepted");
}

// A segment may hold a slash or a question mark of its own, so each is encoded before they are
// joined.
TEST_F(RestClient, ObjectPathsKeepEachSegmentWhole) {
  // Four segments go in and four come out: the slash within "a/b#?.png" becomes %2F and does not
  // split it. A space is %20 in a path, where the query in the first test uses a plus.
  const StorageObject object{{"database", "w 1", "id+2", "a/b#?.png"}};
  EXPECT_EQ(object.path(), "database/w 1/id+2/a/b#?.png");
  EXPECT_EQ(object.url_path(), "database/w%201/id%2B2/a%2Fb%23%3F.png");
  // An empty name or one of these dot names would change the path instead of naming a file, so
  // "asset" takes its place. A name that merely starts with dots is kept.
  for (const char* name : {"", ".", ".."}) EXPECT_EQ(storage_file_name(name), "asset");
  EXPECT_EQ(storage_file_name("...png"), "...png");

  route("POST /storage/v1/object/mendrel-assets/database/w%201/id%2B2/a%2Fb%23%3F.png",
        {reply(200, {{"Key", "k"}})});
  ASSERT_TRUE(supabase_storage_upload(context(), object, "bytes", "image/png").has_value());
  const auto sent = requests().back();
  EXPECT_EQ(sent["headers"]["Content-Type"], "image/png");
  // Lets an upload replace an object that is already stored under the same path.
  EXPECT_EQ(sent["headers"]["x-upsert"], "true");
  EXPECT_EQ(sent["body"], "bytes");

  // The id goes into the query, so it is encoded in the query's way: "a b/c" becomes a+b%2Fc.
  route("PATCH /rest/v1/t?id=eq.a+b%2Fc", {text_reply(204, "")});
  ASSERT_TRUE(supabase_rest_update(context(), "t", "a b/c", {{"status", 1}}).has_value());
  EXPECT_EQ(requests().back()["body"], R"({"status":1})");
}

// Creating the bucket can be repeated: a reply that says it is already there is as good as a new
// one.
TEST_F(RestClient, TheBucketCountsAsMadeWhenItExists) {
  struct Case {
    Json reply;
    bool made;
  };
  // A 409 is enough by itself, whatever its message. A 400 counts only through its words, found in
  // the message or in the error.
  const Case cases[] = {
      {reply(200, {{"name", "mendrel-assets"}}), true},
      {reply(409, {{"message", "x"}}), true},
      {reply(400, {{"message", "The resource Already Exists"}}), true},
      {reply(400, {{"error", "Duplicate"}}), true},
      {reply(403, {{"message", "forbidden"}}), false},
  };
  for (const auto& test : cases) {
    route("POST /storage/v1/bucket", {test.reply});
    EXPECT_EQ(ensure_storage_bucket(context()).has_value(), test.made) << test.reply;
  }
  // Relies on the loop's last case, whose 403 is still the scripted reply.
  EXPECT_EQ(error_of(ensure_storage_bucket(context())),
            R"(Supabase storage bucket creation failed with HTTP 403: {"message": "forbidden"})");
  // The bucket is asked for as private.
  EXPECT_EQ(requests().back()["body"],
            R"({"id":"mendrel-assets","name":"mendrel-assets","public":false})");
}

TEST_F(RestClient, ARedirectToAnotherOriginIsRefused) {
  // A 307 tells a client to repeat the POST with its body, so following it would carry the rows to
  // the other host.
  route("POST /rest/v1/t",
        {{{"status", 307}, {"text", ""}, {"headers", {{"Location", "http://localhost:9/x"}}}}});
  const std::string text = error_of(supabase_rest_upsert(context(), "t", {Json{{"id", 1}}}));
  EXPECT_NE(text.find("redirect to another origin refused"), std::string::npos) << text;
  // The one request is the original POST.
  EXPECT_EQ(requests().size(), 1u);
}

TEST(RemoteErrors, NetworkFailuresBecomeOneMessage) {
  const std::string network =
      "Remote sync could not reach Supabase. Mendrel will keep working locally; please check "
      "the network and retry sync later.";
  // The texts are matched by a part of them and in any letter case, so "TimeOut" and
  // "econnrefused" count as well.
  for (const char* text : {"operation timed out (ETIMEDOUT)", "TimeOut", "econnrefused",
                           "Network is unreachable", "fetch failed"}) {
    EXPECT_EQ(classify_remote_network_error(text), network) << text;
  }
  // A failure that is not about the network comes back unchanged, so the HTTP status and its
  // detail are kept.
  const std::string other = "Supabase request failed with HTTP 500: boom";
  EXPECT_EQ(classify_remote_network_error(other), other);
  EXPECT_EQ(base::sha256_hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace mendrel::remote

/*
 * Runs asset requests end to end: a query naming a document and an asset goes in, and a status,
 * headers and bytes come out. Requests enter through the headless shell's custom scheme or through
 * a loopback HTTP listener, and both are expected to answer alike. The base fixture builds a
 * workspace on disk and hands the app its handler, workers and state; a derived one adds a local
 * web server for assets fetched over HTTP. Tests that use the listener start it, and later destroy
 * the app, on a separate main loop thread.
 */
#include "main/asset_scheme.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/endpoints.h"
#include "base/url.h"
#include "platform/headless/shell_headless.h"
#include "support/http_exchange.h"
#include "support/loopback_endpoints.h"
#include "support/main_loop_thread.h"
#include "support/stand_in_process.h"
#include "workspace/fixture.h"
#include "workspace/folders.h"
#include "workspace/media_resolution.h"
#include "workspace/media_storage.h"

namespace mendrel::schemes {
namespace {

using platform::SchemeRequest;
using platform::SchemeResponse;

// The asset scheme served by the headless shell over a real workspace.
class AssetSchemeTest : public workspace::testing::WorkspaceTest {
 protected:
  // The "outside" folder sits next to "ws" but is not added to the workspace. Its secret.png
  // really exists, so a refusal in a later test cannot be put down to a missing file.
  void SetUp() override {
    WorkspaceTest::SetUp();
    workspace_folder = make_folder("ws");
    make_folder("outside");
    document = write("ws/notes.md").string();
    write("ws/notes.assets/ten.bin", "0123456789");
    write("outside/secret.png", "secret");
    ASSERT_TRUE(workspace::workspace_add_folders(state, {workspace_folder.string()}));

    platform::AppBuilder builder;
    builder.schemes.emplace_back("mendrel-asset", serve_asset_request);
    app = std::make_unique<platform::HeadlessApp>(platform::ShellContext{}, std::move(builder),
                                                  dir.path());
    auto workers = std::make_shared<platform::WorkerSet>();
    app->manage(workers);
    // The workers have to be set before the next statement, which gives the app its own AppState
    // constructed from this one. Assigned afterwards, they would be missing from the app's state.
    state.workers = workers;
    app->manage(std::make_shared<AppState>(state));
  }

  SchemeResponse get(const std::string& query, std::vector<platform::HttpHeader> headers = {}) {
    SchemeRequest request;
    request.url = "http://mendrel-asset.localhost/asset?" + query;
    request.headers = std::move(headers);
    // The result is dereferenced unchecked, so this helper suits requests that are answered before
    // the call returns. A request expected to stay open goes through begin_request instead.
    return *app->request("mendrel-asset", request);
  }

  // Encoding each value keeps a "&", "+" or space in a path from being taken for query syntax.
  // Tests about the encoding itself write their queries by hand and call get directly.
  static std::string asset_query(const std::string& document_path, const std::string& asset_path) {
    return "documentPath=" + url::form_encode(document_path) +
           "&assetPath=" + url::form_encode(asset_path);
  }

  SchemeResponse get_asset(const std::string& document_path, const std::string& asset_path,
                           std::vector<platform::HttpHeader> headers = {}) {
    return get(asset_query(document_path, asset_path), std::move(headers));
  }

  // The marker tells a missing header from an empty one. Names are compared with exact case and
  // the first match is returned.
  static std::string header(const SchemeResponse& response, std::string_view name) {
    for (const auto& h : response.headers) {
      if (h.name == name) return h.value;
    }
    return "<absent>";
  }

  std::filesystem::path workspace_folder;
  std::string document;
  std::unique_ptr<platform::HeadlessApp> app;
};

TEST_F(AssetSchemeTest, ServesRangesOfAFileBesideTheDocument) {
  struct Case {
    std::string range;  // empty: no Range header
    int status;
    std::string content_range;
    std::string body;
  };
  // The file has ten bytes, so its last index is 9 and "-3" starts at 10 - 3 = 7. Ranges that are
  // reversed, empty, multiple or start at 10 get 416 with only the total size.
  // 18446744073709551616 is 2^64, one beyond an unsigned 64-bit number, and must not wrap to 0. A
  // header value with non-ASCII bytes is treated as if no Range had been sent.
  const Case cases[] = {
      {"", 200, "<absent>", "0123456789"},
      {"bytes=-3", 206, "bytes 7-9/10", "789"},
      {"bytes=2-4", 206, "bytes 2-4/10", "234"},
      {"bytes=0-", 206, "bytes 0-9/10", "0123456789"},
      {"bytes=10-", 416, "bytes */10", ""},
      {"bytes=4-2", 416, "bytes */10", ""},
      {"bytes=-0", 416, "bytes */10", ""},
      {"bytes=0-1,3-4", 416, "bytes */10", ""},
      {"Bytes=0-1", 416, "bytes */10", ""},
      {"bytes=18446744073709551616-", 416, "bytes */10", ""},
      {"bytes=0-1\xc3\xa9", 200, "<absent>", "0123456789"},
  };
  for (const auto& test : cases) {
    std::vector<platform::HttpHeader> headers;
    if (!test.range.empty()) headers.push_back({"Range", test.range});
    auto response = get_asset(document, "./notes.assets/ten.bin", headers);
    EXPECT_EQ(response.status, test.status) << test.range;
    EXPECT_EQ(header(response, "Content-Range"), test.content_range) << test.range;
    EXPECT_EQ(response.body, test.body) << test.range;
    EXPECT_EQ(header(response, "Content-Type"), "application/octet-stream") << test.range;
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*") << test.range;
  }
}

TEST_F(AssetSchemeTest, ReadsTheQueryByNameAndAnswers400WithoutBothPairs) {
  // Parameter names are case-sensitive, so "documentpath" does not count as the document and the
  // pair is incomplete.
  for (const char* query : {"", "documentPath=x", "assetPath=x", "documentpath=x&assetPath=y"}) {
    auto response = get(query);
    EXPECT_EQ(response.status, 400) << query;
    EXPECT_EQ(response.body, "Invalid asset request.");
    ASSERT_EQ(response.headers.size(), 1u);
    EXPECT_EQ(header(response, "Content-Type"), "text/plain; charset=utf-8");
  }
  write("ws/a b.md");
  write("ws/a b.assets/x.png", "png");
  // The plus is added after encoding, so it stays a literal "+" in the query and has to decode to
  // the space in "a b.md". The asset path covers the other spelling, %20.
  const std::string spaced = url::form_encode((workspace_folder / "a").string()) + "+b.md";
  EXPECT_EQ(get("assetPath=a%20b.assets/x.png&documentPath=" + spaced).body, "png");
  // When a name is repeated the last value wins: "nothing" gives way to the real document.
  EXPECT_EQ(get("documentPath=nothing&assetPath=a+b.assets%2Fx.png&documentPath=" + spaced).body,
            "png");
  // Empty values still count as a pair, so the request passes the 400 check and fails only when
  // the asset is looked up.
  EXPECT_EQ(get("documentPath=&assetPath=").status, 404);
}

TEST_F(AssetSchemeTest, HostilePathsAnswerNotFound) {
  // The link lies inside the workspace and points out of it, so comparing path text alone would
  // accept escape/secret.png.
  std::filesystem::create_symlink(root / "outside", workspace_folder / "escape");
  const std::string secret = (root / "outside" / "secret.png").string();
  const std::string doc = url::form_encode(document);
  // Each query is well formed, so the answer is 404 and not 400. The %252e spelling decodes once
  // to the literal text %2e%2e, which must not be decoded again into "..". Other entries use a
  // document that is itself outside the workspace, an address scheme that is not served, or a
  // database entry that does not exist.
  const std::string queries[] = {
      "documentPath=" + doc + "&assetPath=../outside/secret.png",
      "documentPath=" + doc + "&assetPath=..%2Foutside%2Fsecret.png",
      "documentPath=" + doc + "&assetPath=%2e%2e%2foutside%2fsecret.png",
      "documentPath=" + doc + "&assetPath=%252e%252e%252foutside%252fsecret.png",
      "documentPath=" + doc + "&assetPath=../../../../../../../../etc/passwd",
      "documentPath=" + doc + "&assetPath=%2Fetc%2Fpasswd",
      "documentPath=" + doc + "&assetPath=" + url::form_encode(secret),
      "documentPath=" + doc + "&assetPath=escape%2Fsecret.png",
      "documentPath=" + doc + "&assetPath=notes.assets%2F..%2F..%2Foutside%2Fsecret.png",
      "documentPath=" + url::form_encode(secret) + "&assetPath=secret.png",
      "documentPath=%2Fetc%2Fhostname&assetPath=passwd",
      "documentPath=" + doc + "&assetPath=blob%3Ahttp%3A%2F%2Fx%2Fy",
      "documentPath=" + doc + "&assetPath=mendrel-asset%3A%2F%2Flocalhost%2Fasset%3Fx",
      "documentPath=mendrel-db%3A%2F%2Fentry%2Fnone&assetPath=x.png",
  };
  for (const auto& query : queries) {
    auto response = get(query);
    EXPECT_EQ(response.status, 404) << query;
    EXPECT_EQ(response.body, "Asset not found.") << query;
    ASSERT_EQ(response.headers.size(), 1u) << query;
  }
}

TEST_F(AssetSchemeTest, ServesDataUrls) {
  struct Case {
    std::string url;
    int status;
    std::string content_type;
    std::string body;
  };
  // "aGk=" is base64 for "hi". A broken escape, a missing comma or a line break in the base64
  // gives 404. A line break in the media type gives 500 instead: the data are readable, but the
  // type cannot be sent as a header value.
  const Case cases[] = {
      {"data:image/png;base64,aGk=", 200, "image/png", "hi"},
      {"DATA:text/plain,hi", 200, "text/plain", "hi"},
      {"data:,a%20b", 200, "application/octet-stream", "a b"},
      {"data:text/plain,100%", 404, "text/plain; charset=utf-8", "Asset not found."},
      {"data:image/png", 404, "text/plain; charset=utf-8", "Asset not found."},
      {"data:image/png;base64,aG\nk=", 404, "text/plain; charset=utf-8", "Asset not found."},
      {"data:text/plain\n,x", 500, "text/plain; charset=utf-8", "Invalid asset response."},
      {"data:text/plain; ;base64,aGk=", 200, "text/plain", "hi"},
  };
  for (const auto& test : cases) {
    // The document path is empty because a data URL carries its own bytes and needs no document to
    // resolve against.
    auto response = get_asset("", test.url);
    EXPECT_EQ(response.status, test.status) << test.url;
    EXPECT_EQ(header(response, "Content-Type"), test.content_type) << test.url;
    EXPECT_EQ(response.body, test.body) << test.url;
  }
  auto ranged = get_asset("", "data:,0123456789", {{"Range", "bytes=-3"}});
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.body, "789");
}

TEST_F(AssetSchemeTest, ServesDatabaseMediaWithRanges) {
  add_database_workspace("w1", "Space");
  // A database entry's path stands where a file path would, so the same query form reaches media
  // kept in the database.
  const std::string doc = workspace::database_entry_path(add_entry("d1", "w1", "", 1, "n.md"));
  auto stored =
      workspace::save_asset(state, doc, {"clip.webm", "video/webm", "0123456789"}).value();
  auto response = get_asset(doc, stored.asset_path, {{"Range", "bytes=-3"}});
  EXPECT_EQ(response.status, 206);
  EXPECT_EQ(header(response, "Content-Type"), "video/webm");
  EXPECT_EQ(response.body, "789");
  // The asset URL the record carries reaches the same bytes.
  SchemeRequest request;
  request.url = stored.url;
  EXPECT_EQ(app->request("mendrel-asset", request)->body, "0123456789");
}

TEST_F(AssetSchemeTest, TheLoopbackListenerServesTheSameAnswersAtTheAssetUrl) {
  testing::MainLoopThread loop;
  // The prefix returned here is what asset_url builds on, so the listener must be started before
  // any address is made.
  loop.run([this] { state.asset_url_prefix = start_asset_listener(*app, state).value(); });
  const std::string address = workspace::asset_url(state, document, "./notes.assets/ten.bin");
  auto parsed = url::Url::parse(address).value();
  ASSERT_EQ(parsed.host(), "127.0.0.1");
  const std::uint16_t port = *parsed.port();
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string target = address.substr(address.find('/', 7));
  EXPECT_EQ(
      target.substr(target.find("/asset?")),
      "/asset?assetPath=.%2Fnotes.assets%2Ften.bin&documentPath=" + url::form_encode(document));

  auto ranged = mendrel::testing::http_get(port, target, host, "Range: bytes=-3\r\n");
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.body, "789");
  EXPECT_EQ(ranged.headers.find("content-range")->second, "bytes 7-9/10");
  EXPECT_EQ(ranged.headers.find("access-control-allow-origin")->second, "*");
  auto refused = mendrel::testing::http_get(port, target, host, "Range: bytes=10-\r\n");
  EXPECT_EQ(refused.status, 416);
  EXPECT_EQ(refused.headers.find("content-range")->second, "bytes */10");

  // This leading part of the path is required: the same query sent to a bare "/asset" gets 404. A
  // Host header naming another host gets 404 as well, even with the full path.
  const std::string token_path = target.substr(0, target.find("/asset?"));
  auto hostile =
      mendrel::testing::http_get(port,
                                 token_path + "/asset?documentPath=" + url::form_encode(document) +
                                     "&assetPath=..%2F..%2F..%2F..%2Fetc%2Fpasswd",
                                 host);
  EXPECT_EQ(hostile.status, 404);
  EXPECT_EQ(hostile.body, "Asset not found.");
  EXPECT_EQ(
      mendrel::testing::http_get(port, "/asset" + target.substr(target.find('?')), host).status,
      404);
  EXPECT_EQ(
      mendrel::testing::http_get(port, target, "attacker.example:" + std::to_string(port)).status,
      404);
  // The app is a fixture member and would outlive the local loop, so it is destroyed here while
  // the loop's thread still runs.
  loop.run([this] { app.reset(); });
}

class ExternalMediaTest : public AssetSchemeTest {
 protected:
  static void SetUpTestSuite() { server_ = new testing::StandInProcess("main/media_stand_in.py"); }
  static void TearDownTestSuite() { delete server_; }
  void SetUp() override {
    AssetSchemeTest::SetUp();
    ASSERT_TRUE(server_->running());
    mendrel::testing::allow_loopback(true);
  }
  void TearDown() override { endpoints::replace({}); }
  SchemeResponse fetch(const std::string& path, std::vector<platform::HttpHeader> headers = {}) {
    // The server's full address is passed as the asset path, which is how a document refers to
    // media on the web.
    return get_asset(document, server_->url(path), std::move(headers));
  }
  static inline testing::StandInProcess* server_ = nullptr;
};

TEST_F(ExternalMediaTest, ServesFetchedMediaWithRangesAndPassesOtherStatusesOn) {
  auto whole = fetch("/pic.png");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(header(whole, "Content-Type"), "image/png");
  EXPECT_EQ(whole.body, "0123456789");
  // The server is not told of the range, as the echo check below shows, so the last three bytes
  // are cut from a full reply on this side.
  auto ranged = fetch("/pic.png", {{"Range", "bytes=-3"}});
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.body, "789");

  // An error from the server keeps its own status and body. The range is not applied to it: all
  // four bytes of "gone" arrive although only two were asked for.
  auto gone = fetch("/gone", {{"Range", "bytes=0-1"}});
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, "gone");
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& h : gone.headers) headers.emplace_back(h.name, h.value);
  // The whole list is compared, order included, so a header added to the passed-on reply fails
  // here.
  EXPECT_EQ(headers, (std::vector<std::pair<std::string, std::string>>{
                         {"Content-Type", "application/octet-stream"},
                         {"Content-Length", "4"},
                         {"Access-Control-Allow-Origin", "*"}}));

  // A media type that is not visible ASCII gives way to the one guessed from the address.
  EXPECT_EQ(header(fetch("/odd-type"), "Content-Type"), "application/octet-stream");
  // One plain GET: the page's Range is not forwarded and nothing is added.
  auto echo = fetch("/echo", {{"Range", "bytes=0-"}});
  EXPECT_EQ(echo.body.find("Range"), std::string::npos) << echo.body;
  EXPECT_EQ(echo.body, "Host") << echo.body;
}

TEST_F(ExternalMediaTest, RefusesOversizedBodiesAndUnreachableServers) {
  // A body over the limit gives the scheme's own 404 text, not a truncated file.
  auto huge = fetch("/huge");
  EXPECT_EQ(huge.status, 404);
  EXPECT_EQ(huge.body, "Asset not found.");
  EXPECT_EQ(get_asset(document, "http://127.0.0.1:1/x.png").status, 404);
  EXPECT_EQ(get_asset(document, "ftp://127.0.0.1/x.png").status, 404);
}

TEST_F(ExternalMediaTest, AsksOnlyAddressesOnThePublicInternet) {
  // This undoes what SetUp allowed, so the address rule applies as it does outside the tests.
  mendrel::testing::allow_loopback(false);
  // Loopback appears both as a number and as "localhost", so a name is no way round the rule. The
  // rest are a private IPv4, a unique local IPv6 and a link-local address.
  for (const std::string& address :
       {server_->url("/pic.png"), server_->url("/pic.png", "localhost"),
        std::string("http://10.0.0.1/x.png"), std::string("http://[fd00::1]/x.png"),
        std::string("http://169.254.169.254/x.png")}) {
    auto refused = get_asset(document, address);
    EXPECT_EQ(refused.status, 404) << address;
    EXPECT_EQ(refused.body, "Asset not found.") << address;
  }
  // The same stand-in answers once the test seam allows loopback.
  mendrel::testing::allow_loopback(true);
  // Success here shows that the refusals came from the address rule and not from a server that was
  // down.
  EXPECT_EQ(fetch("/pic.png").status, 200);
}

// The process's peak memory since the last reset, in bytes.
std::uint64_t memory_peak() {
  // VmHWM is the peak resident size in kB. The six characters of "VmHWM:" are skipped, and stoull
  // passes over the blanks and stops before the unit.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}
// On Linux, writing 5 to clear_refs lowers the recorded peak to the present resident size, so
// later growth can be measured.
void reset_memory_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

TEST_F(ExternalMediaTest, TheListenerStreamsMediaWithoutHoldingThemOrHoldingUpOtherRequests) {
  testing::MainLoopThread loop;
  loop.run([this] { state.asset_url_prefix = start_asset_listener(*app, state).value(); });
  const std::string own_prefix = workspace::asset_url(state, document, "x");
  const auto parsed = url::Url::parse(own_prefix).value();
  const std::uint16_t port = *parsed.port();
  const std::string host = "127.0.0.1:" + std::to_string(port);
  // This path already ends in "/asset", so the helper below appends only the query.
  const std::string token_path = parsed.pathname();
  // The asset path as given: asset_url would make an address relative.
  auto get_through_listener = [&](const std::string& asset_path, const std::string& headers = "") {
    return mendrel::testing::http_get(port,
                                      token_path + "?assetPath=" + url::form_encode(asset_path) +
                                          "&documentPath=" + url::form_encode(document),
                                      host, headers);
  };
  using Clock = std::chrono::steady_clock;

  // A slow medium is being served; a file beside the document answers meanwhile.
  mendrel::testing::HttpAnswer slow;
  // The thread writes its answer into the shared variable, which is read only after the join.
  std::thread slow_request([&] { slow = get_through_listener(server_->url("/slow")); });
  // The pause lets the slow request get under way; without it the file might be answered first and
  // prove nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto started = Clock::now();
  EXPECT_EQ(get_through_listener("./notes.assets/ten.bin").body, "0123456789");
  // If requests were served one after another, this one would wait for the slow medium and miss
  // the limit.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
  slow_request.join();
  EXPECT_EQ(slow.body, "012345678901234567890123456789");

  // The end of a long medium is served without the medium being held in memory.
  reset_memory_peak();
  // The baseline is read after the reset. A peak can only rise from there, so the unsigned
  // subtraction below does not wrap.
  const std::uint64_t peak_before = memory_peak();
  auto tail = get_through_listener(server_->url("/long"), "Range: bytes=-3\r\n");
  // That is 65,798,144 bytes, about 63 MiB, so holding the medium whole would far exceed the 16
  // MiB allowed below.
  const std::uint64_t length = 251ull * 4096 * 64;
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.headers.find("content-range")->second, "bytes " + std::to_string(length - 3) +
                                                            "-" + std::to_string(length - 1) + "/" +
                                                            std::to_string(length));
  std::string expected;
  // Byte i of the medium is i % 251. The length is a multiple of 251, so the last three bytes are
  // 248, 249 and 250.
  for (std::uint64_t i = length - 3; i < length; ++i)
    expected.push_back(static_cast<char>(i % 251));
  EXPECT_EQ(tail.body, expected);
  EXPECT_LT(memory_peak() - peak_before, 16ull << 20);

  // An address naming the listener itself is refused at once, there and on the custom scheme.
  started = Clock::now();
  // Loopback is allowed in this fixture, so the refusal has to come from recognising the
  // listener's own address. Fetching it would make the listener send a request to itself.
  EXPECT_EQ(get_through_listener(own_prefix).status, 404);
  EXPECT_EQ(get_asset(document, own_prefix).status, 404);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
  loop.run([this] { app.reset(); });
}

TEST_F(ExternalMediaTest, GivesUpOnASilentServerAfterTwentySeconds) {
  auto started = std::chrono::steady_clock::now();
  auto silent = fetch("/silent");
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(silent.status, 404);
  EXPECT_EQ(silent.body, "Asset not found.");
  // The window around twenty seconds leaves room for timer slack and a busy machine, yet still
  // catches a fetch that fails at once or hangs.
  EXPECT_GE(waited, std::chrono::seconds(19));
  EXPECT_LT(waited, std::chrono::seconds(29));
}

TEST_F(ExternalMediaTest, AWebMediumWaitsOnAWorkerAndGoesUnansweredAtExit) {
  SchemeRequest silent;
  silent.url =
      "http://mendrel-asset.localhost/asset?" + asset_query(document, server_->url("/silent"));
  // begin_request returns without waiting for the answer, which leaves this thread free for the
  // requests that follow.
  auto waiting = app->begin_request("mendrel-asset", silent);
  // Meanwhile the main thread serves a file beside the document and another web medium.
  EXPECT_EQ(get_asset(document, "./notes.assets/ten.bin").body, "0123456789");
  EXPECT_EQ(fetch("/pic.png").body, "0123456789");
  EXPECT_FALSE(waiting->outcome());

  const auto exit_began = std::chrono::steady_clock::now();
  // The silent fetch is still open, so a true result within the limit shows that stopping does not
  // wait out its full time-out.
  EXPECT_TRUE(app->try_state<platform::WorkerSet>()->stop_and_join(platform::kWorkerExitLimit));
  EXPECT_LT(std::chrono::steady_clock::now() - exit_began, platform::kWorkerExitLimit);
  app->drain();
  // Even after draining the app the request has no outcome: work cut short at exit is left
  // unanswered, not turned into a late 404.
  EXPECT_FALSE(waiting->outcome());
}

}  // namespace
}  // namespace mendrel::schemes

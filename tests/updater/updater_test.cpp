// The check, the download and the install against a feed stand-in on 127.0.0.1, through
// the real command dispatcher of a headless application.
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "base/endpoints.h"
#include "base/glib_handle.h"
#include "base/http_client.h"
#include "support/fake_desktop.h"
#include "support/headless_app.h"
#include "support/stand_in_process.h"
#include "support/temp_dir.h"
#include "updater/download.h"
#include "updater/install.h"
#include "updater/update_status.h"

namespace mendrel::updater {
namespace {

// GLib returns a newly allocated string in lower-case hex; the handle holds it while the return
// value is copied from it.
std::string sha256_of(const std::string& bytes) {
  base::TextHandle hex(g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  return hex.get();
}

// A file that cannot be opened reads as "", so a comparison with expected bytes fails instead of
// throwing.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Bytes enough for several 64 KiB pieces.
std::string package_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // 65,536 is no multiple of 251, so neighbouring pieces differ and a repeated or swapped piece
  // would show in the comparison.
  for (std::size_t index = 0; index < size; ++index) bytes[index] = static_cast<char>(index % 251);
  return bytes;
}

class Updater : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::FakeDesktop::instance();
    endpoints::RemoteEndpoints loopback;
    loopback.allow_loopback = true;
    endpoints::replace(loopback);
    feed_ = new testing::StandInProcess("updater/feed_stand_in.py");
  }
  static void TearDownTestSuite() {
    // Deleting it closes the script's input, ends the process and waits for it, so none is left
    // behind.
    delete feed_;
    endpoints::replace({});
  }

  void SetUp() override {
    ASSERT_TRUE(feed_->running());
    setenv("MENDREL_UPDATE_RELEASE_API_URL", feed_->url("/feed").c_str(), 1);
    app_ = testing::make_headless_app(data_.path());
    // The test shares this state with the application, so it can read the status without a
    // command, which would itself count as a check.
    state_ = std::make_shared<UpdaterState>();
    app_->manage(state_);
  }
  void TearDown() override {
    // The release has to come before the wait: a stalled download would otherwise keep settled()
    // busy for its full 30 seconds and then fail the test.
    put("/release", "");  // no download thread may outlive the application
    settled();
    unsetenv("MENDREL_UPDATE_RELEASE_API_URL");
  }

  static void put(const std::string& path, const std::string& body) {
    http::Request request(path == "/release" ? "POST" : "PUT", feed_->url(path));
    request.body = body;
    // In a helper ASSERT leaves only the helper; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(http::send(request));
  }
  static void serve_feed(int status, const std::string& body) {
    // The body travels as a JSON string, so it may itself be HTML or broken JSON.
    put("/feed", Json{{"status", status}, {"body", body}}.dump());
  }
  // The totals run on through the whole suite, so tests compare two readings rather than one
  // absolute number.
  static Json counts() {
    return Json::parse(http::send(http::Request("GET", feed_->url("/count")))->body);
  }

  // A release of `tag` offering `assets`.
  static std::string release(const std::string& tag, Json assets = Json::array()) {
    return Json{{"tag_name", tag},
                {"name", "Mendrel " + tag},
                {"html_url", "https://example.test/releases/" + tag},
                {"published_at", "2026-12-01T10:00:00Z"},
                {"assets", std::move(assets)}}
        .dump();
  }
  static Json package(const std::string& name, const std::string& bytes,
                      const std::string& mode = "") {
    put("/files/" + name, bytes);
    return Json{{"name", name},
                {"browser_download_url",
                 feed_->url("/files/" + name + (mode.empty() ? "" : "?mode=" + mode))},
                {"size", bytes.size()},
                {"digest", "sha256:" + sha256_of(bytes)}};
  }

  Json check() {
    // A failed check is still a successful call: the failure is found in the answer's status and
    // errorMessage.
    auto outcome = app_->invoke("app_check_for_updates", Json::object());
    EXPECT_TRUE(outcome.ok) << outcome.error;
    return outcome.ok ? Json::parse(outcome.json_text) : Json();
  }
  platform::CallOutcome install() { return app_->invoke("app_install_update", Json::object()); }

  // The status once no download runs (one may still be about to start after "available").
  UpdateStatus settled() {
    // 600 rounds of 50 ms bound the wait to about 30 seconds.
    for (int waited = 0; waited < 600; ++waited) {
      auto status = read_update_status(*state_);
      // "available" is both the state just before a download and the final one when there is no
      // package, so it is accepted as final only after 40 rounds, about 2 seconds.
      const bool may_start = status.status == "available" && waited < 40;
      if (status.status != "downloading" && !may_start) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the download did not end";
    return read_update_status(*state_);
  }
  // Taking the events also empties the queue, so a second call returns only what came in between.
  std::vector<Json> events() {
    std::vector<Json> payloads;
    for (auto& event : app_->take_events()) {
      EXPECT_EQ(event.name, "app:update-status");
      EXPECT_EQ(event.payload["currentVersion"], "0.2.0");
      payloads.push_back(std::move(event.payload));
    }
    return payloads;
  }
  std::filesystem::path updates() const { return data_.path() / "updates"; }

  static inline testing::StandInProcess* feed_ = nullptr;
  // Declared before the application, so it is destroyed after it and the folder outlives its user.
  testing::TempDir data_;
  std::unique_ptr<platform::HeadlessApp> app_;
  std::shared_ptr<UpdaterState> state_;
};

TEST_F(Updater, StartsIdleWithEveryKeyButTheErrorMessage) {
  const Json expected = Json::parse(R"({"bytesPerSecond": null, "checkedAt": null,
      "currentVersion": "0.2.0", "downloadedBytes": null, "hasUpdate": false,
      "latestVersion": null, "publishedAt": null, "releaseName": null, "releaseUrl": null,
      "status": "idle", "totalBytes": null, "updatePercent": null})");
  // An unset error message is left out altogether, while the other unset values are written as
  // null.
  EXPECT_EQ(Json(initial_update_status()), expected);
  // Before any download there is nothing to install, and the command says so.
  EXPECT_EQ(install().error, kNothingToInstall);
}

TEST(UpdateStatusText, EveryKeySetIsWrittenWithItsType) {
  UpdateStatus status;
  status.bytes_per_second = 2048;
  status.checked_at = -5;
  status.downloaded_bytes = 10;
  status.error_message = "Offline";
  status.has_update = true;
  status.latest_version = "9.0.0";
  status.published_at = "2026-01-02T03:04:05Z";
  status.release_name = "Nine";
  status.release_url = "https://example.test/r";
  status.status = "downloading";
  status.total_bytes = 20;
  status.update_percent = 50;
  // Comparing the text rather than parsed values also fixes the types: a number written as "50" in
  // quotes would fail.
  EXPECT_EQ(Json(status).dump(),
            R"({"bytesPerSecond":2048,"checkedAt":-5,"currentVersion":"0.2.0",)"
            R"("downloadedBytes":10,"errorMessage":"Offline","hasUpdate":true,)"
            R"("latestVersion":"9.0.0","publishedAt":"2026-01-02T03:04:05Z","releaseName":"Nine",)"
            R"("releaseUrl":"https://example.test/r","status":"downloading","totalBytes":20,)"
            R"("updatePercent":50})");
}

// All cases run in one application, so each check also has to overwrite what the previous one
// left. The error columns count from the start of the body: the null in the case with "assets":
// null ends at column 33. The last body is one byte over the accepted size and is refused for its
// length, not for its content.
TEST_F(Updater, CheckOutcomesAndTheirTexts) {
  const struct {
    int status;
    std::string body;
    const char* outcome;
    Json latest;
    std::optional<std::string> error;
  } cases[] = {
      {200, release("v0.1.9"), "current", "0.1.9", std::nullopt},
      {200, release("v0.2.0"), "current", "0.2.0", std::nullopt},
      {200, release("0.2.0-beta"), "current", "0.2.0-beta", std::nullopt},
      {200, "{}", "current", nullptr, std::nullopt},
      {200, release("0.2.1"), "available", "0.2.1", std::nullopt},
      {200, release("0.2.0-rc1"), "available", "0.2.0-rc1", std::nullopt},
      {404, "<html>Not Found</html>", "unavailable", nullptr,
       "Mendrel update request failed with HTTP 404. (HTTP 404)."},
      {503, R"({"message": "  Down for maintenance "})", "unavailable", nullptr,
       "Down for maintenance (HTTP 503)."},
      {200, R"({"tag_name": "v9", "assets": null})", "unavailable", nullptr,
       "invalid type: null, expected a sequence at line 1 column 33"},
      {200, R"({"tag_name": "v9", "assets": [{"size": -1}]})", "unavailable", nullptr,
       "invalid value: integer `-1`, expected u64 at line 1 column 41"},
      {200, R"({"tag_name": "v9", "tag_name": "v8"})", "unavailable", nullptr,
       "duplicate field `tag_name` at line 1 column 29"},
      {200, std::string(http::kJsonReplyMaxBytes + 1, ' '), "unavailable", nullptr,
       "request or response body error for url (" + feed_->url("/feed") +
           "): the reply is larger than the 16 MiB accepted"},
  };
  for (const auto& test : cases) {
    serve_feed(test.status, test.body);
    Json answer = check();
    // Only the first 80 characters go into the trace, as one of the bodies is larger than 16 MiB.
    SCOPED_TRACE(test.body.substr(0, 80));
    EXPECT_EQ(answer["status"], test.outcome);
    if (test.error) {
      EXPECT_EQ(answer["errorMessage"], *test.error);
      // A failed check offers no update, even where the unreadable body names version 9.
      EXPECT_EQ(answer["hasUpdate"], false);
    } else {
      EXPECT_FALSE(answer.contains("errorMessage"));
      EXPECT_EQ(answer["latestVersion"], test.latest);
      EXPECT_EQ(answer["hasUpdate"], std::string(test.outcome) == "available");
    }
    // "checking" first, then the outcome that the command answers.
    auto published = events();
    // These releases have no assets, so no download follows "available" to add further events.
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[0]["status"], "checking");
    // This also holds right after a failed case: a new check drops the old message before it
    // publishes anything.
    EXPECT_FALSE(published[0].contains("errorMessage"));
    EXPECT_EQ(published[1], answer);
  }
}

TEST_F(Updater, ReleaseFieldsFallBackAsTheFeedGivesThem) {
  serve_feed(200, R"({"tag_name": " v0.1 ", "html_url": "  "})");
  Json answer = check();
  // Without a name the tag is used exactly as sent, blanks included.
  EXPECT_EQ(answer["releaseName"], " v0.1 ");
  // A blank address counts as missing and gives way to the general releases page.
  EXPECT_EQ(answer["releaseUrl"], "https://github.com/mendrel/mendrel/releases/latest");
  serve_feed(200, R"({"tag_name": "v0.1", "name": ""})");
  // An empty name was given, so the tag does not replace it.
  EXPECT_EQ(check()["releaseName"], "");
}

TEST_F(Updater, OnlyHttpsOutsideTheLoopbackStandIns) {
  // The defaults do not allow loopback addresses, so the http feed is refused.
  endpoints::replace({});
  serve_feed(200, release("v0.3.0"));
  Json answer = check();
  // The suite's setting goes back before the results are compared, since the later tests need it.
  endpoints::RemoteEndpoints loopback;
  loopback.allow_loopback = true;
  endpoints::replace(loopback);
  EXPECT_EQ(answer["status"], "unavailable");
  EXPECT_EQ(answer["errorMessage"], "Update checks must use https.");
}

TEST_F(Updater, DownloadsVerifiesAndKeepsThePackage) {
  const std::string bytes = package_bytes(200'000);
  // Both packages are valid; the AppImage is taken because its kind ranks before the deb.
  serve_feed(200, release("v0.3.0", {package("Mendrel 0.3.0 (x86_64).AppImage", bytes),
                                     package("mendrel_0.3.0_amd64.deb", "other")}));
  Json answer = check();
  EXPECT_EQ(answer["status"], "available");
  EXPECT_EQ(answer["totalBytes"], 200'000);
  const auto final_status = settled();
  ASSERT_EQ(final_status.status, "downloaded") << final_status.error_message.value_or("");
  const auto kept = updates() / "Mendrel 0.3.0 (x86_64).AppImage";
  EXPECT_EQ(read_file(kept), bytes);
  // The partial file must be gone once the package has its final name.
  EXPECT_FALSE(std::filesystem::exists(kept.string() + ".part"));

  auto published = events();
  // checking, available, downloading at 0, three whole pieces of 64 KiB and the rest, downloaded
  ASSERT_EQ(published.size(), 8u);
  const Json& first = published[2];
  EXPECT_EQ(first["status"], "downloading");
  EXPECT_EQ(first["updatePercent"], 0);
  EXPECT_EQ(first["totalBytes"], 200'000);
  // Nothing has been counted when the download is announced, so the amount and the speed are null,
  // not 0.
  EXPECT_TRUE(first["downloadedBytes"].is_null());
  EXPECT_TRUE(first["bytesPerSecond"].is_null());
  std::uint64_t previous = 0;
  // Runs over the four progress events, leaving out the final one. 200,000 bytes are three pieces
  // of 65,536 and a rest of 3,392, so the amounts are 65,536, 131,072, 196,608 and 200,000, and
  // the whole-number percentages 32, 65, 98 and 100.
  for (std::size_t index = 3; index + 1 < published.size(); ++index) {
    const auto downloaded = published[index]["downloadedBytes"].get<std::uint64_t>();
    EXPECT_EQ(downloaded, std::min<std::uint64_t>(previous + 65'536, 200'000));
    EXPECT_EQ(published[index]["updatePercent"], downloaded * 100 / 200'000);
    previous = downloaded;
  }
  const Json& last = published.back();
  EXPECT_EQ(last["status"], "downloaded");
  EXPECT_EQ(last["updatePercent"], 100);
  EXPECT_EQ(last["downloadedBytes"], 200'000);
  // The speed belongs to a running download and is cleared when it ends.
  EXPECT_TRUE(last["bytesPerSecond"].is_null());
  EXPECT_EQ(last["latestVersion"], "0.3.0");

  // Finished: a check asks nothing and changes nothing.
  const auto asked = counts()["feed"];
  EXPECT_EQ(check()["status"], "downloaded");
  EXPECT_EQ(counts()["feed"], asked);
  EXPECT_TRUE(events().empty());
}

// A check right after the one that started a download asks nothing and starts nothing,
// however soon the download gets going: one fetch, verified and kept.
TEST_F(Updater, TwoChecksInARowDownloadOnce) {
  const std::string bytes = package_bytes(100'000);
  // The race between the second check and the download's start can go either way, so it is tried
  // 16 times. The folder stays the same: from the second round on the file already exists and is
  // still fetched exactly once.
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE(round);
    app_ = testing::make_headless_app(data_.path());
    state_ = std::make_shared<UpdaterState>();
    app_->manage(state_);
    serve_feed(200, release("v0.3.0", {package("twice.deb", bytes)}));
    const auto fetched_before = counts()["files"].get<int>();
    EXPECT_EQ(check()["status"], "available");
    // A download from the loopback stand-in may already have ended.
    const auto second = check()["status"];
    EXPECT_TRUE(second == "downloading" || second == "downloaded") << second;
    const auto final_status = settled();
    ASSERT_EQ(final_status.status, "downloaded") << final_status.error_message.value_or("");
    EXPECT_EQ(counts()["files"].get<int>() - fetched_before, 1);
    EXPECT_EQ(read_file(updates() / "twice.deb"), bytes);
  }
}

TEST_F(Updater, ADigestFromTheChecksumFileAndNoDeclaredLength) {
  const std::string bytes = package_bytes(70'000);
  // With neither a size in the feed nor a declared length, the total stays unknown and only the
  // digest can tell whether the package is complete.
  Json deb = package("mendrel.deb", bytes, "no-length");
  deb.erase("digest");
  deb.erase("size");
  // The name has to be the package's own plus ".sha256" for the file to be taken as its checksum.
  Json sum = package("mendrel.deb.sha256", sha256_of(bytes) + "  mendrel.deb\n");
  serve_feed(200, release("v0.3.0", {deb, sum}));
  EXPECT_TRUE(check()["totalBytes"].is_null());
  const auto final_status = settled();
  ASSERT_EQ(final_status.status, "downloaded") << final_status.error_message.value_or("");
  // The received bytes are counted even though no total is known.
  EXPECT_EQ(final_status.downloaded_bytes, 70'000u);
  EXPECT_EQ(final_status.total_bytes, std::nullopt);
  EXPECT_EQ(read_file(updates() / "mendrel.deb"), bytes);
}

TEST_F(Updater, RefusedPackagesLeaveNothingToStart) {
  const std::string bytes = package_bytes(100'000);
  // Works on a copy of the asset: null removes the key, any other value replaces it.
  auto with = [&](Json asset, const char* key, Json value) {
    if (value.is_null()) {
      asset.erase(key);
    } else {
      asset[key] = std::move(value);
    }
    return asset;
  };
  // "fetched" tells when the refusal comes. Without a usable digest no file is requested at all; a
  // wrong digest or size shows only after the bytes have arrived.
  const struct {
    const char* what;
    Json asset;
    std::string error;
    bool fetched;
  } cases[] = {
      {"no digest", with(package("a.deb", bytes), "digest", nullptr), kNoPublishedDigest, false},
      {"a malformed digest", with(package("a.deb", bytes), "digest", "sha256:abc"),
       kNoPublishedDigest, false},
      {"another package's digest",
       with(package("a.deb", bytes), "digest", "sha256:" + sha256_of("other")), kDigestMismatch,
       true},
      {"more than the feed's size", with(package("a.deb", bytes), "size", 99'999),
       "The downloaded update installer has 100000 bytes; 99999 were expected.", true},
      {"less than the feed's size, no declared length",
       with(package("a.deb", bytes, "no-length"), "size", 100'001),
       "The downloaded update installer has 100000 bytes; 100001 were expected.", true},
      {"a 404", package("a.deb", bytes, "missing"), "Update download failed with HTTP 404.", true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    // A new application and state for each case, so that no status carries over from the one
    // before.
    app_ = testing::make_headless_app(data_.path());
    state_ = std::make_shared<UpdaterState>();
    app_->manage(state_);
    const auto fetched_before = counts()["files"].get<int>();
    serve_feed(200, release("v0.3.0", {test.asset}));
    check();
    const auto final_status = settled();
    EXPECT_EQ(final_status.status, "unavailable");
    EXPECT_EQ(final_status.error_message, test.error);
    // The newer version still exists, so hasUpdate stays true; a check that failed itself reports
    // false.
    EXPECT_TRUE(final_status.has_update);
    EXPECT_EQ(counts()["files"].get<int>() > fetched_before, test.fetched);
    EXPECT_FALSE(std::filesystem::exists(updates() / "a.deb"));
    EXPECT_FALSE(std::filesystem::exists(updates() / "a.deb.part"));
    // A refused package must not be startable, even though the check found an update.
    EXPECT_EQ(install().error, kNothingToInstall);
  }
}

TEST_F(Updater, AShortBodyIsNeverDownloaded) {
  const std::string bytes = package_bytes(300'000);
  serve_feed(200, release("v0.3.0", {package("short.deb", bytes, "short")}));
  check();
  const auto final_status = settled();
  EXPECT_EQ(final_status.status, "unavailable");
  // A cut-off download must not have shown 100 percent on its way.
  EXPECT_NE(final_status.update_percent, 100u);
  EXPECT_LT(final_status.downloaded_bytes.value_or(0), 300'000u);
  // Only the beginning is compared, because the rest of the text depends on the address and on how
  // the transfer broke off.
  EXPECT_TRUE(final_status.error_message->starts_with("request or response body error"))
      << *final_status.error_message;
  EXPECT_FALSE(std::filesystem::exists(updates() / "short.deb.part"));
}

TEST_F(Updater, ACheckDuringADownloadAsksNothing) {
  serve_feed(200, release("v0.3.0", {package("stalled.deb", package_bytes(100'000), "stall")}));
  check();
  // The download is under way (its first KiB arrived, less than a piece) and stays so.
  for (int waited = 0; waited < 100 && read_update_status(*state_).status != "downloading";
       ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Discards the events of the check and of the download's start, so that the test for none below
  // sees only the second check.
  events();
  const auto asked = counts()["feed"];
  Json answer = check();
  EXPECT_EQ(answer["status"], "downloading");
  // Less than one piece of 64 KiB has arrived, so no amount has been published yet.
  EXPECT_TRUE(answer["downloadedBytes"].is_null());
  EXPECT_EQ(counts()["feed"], asked);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(install().error, kNothingToInstall);
}

TEST_F(Updater, StartsAVerifiedAppImageAndExits) {
  const auto marker = data_.path() / "ran.txt";
  // It runs as itself, and without the program's secrets.
  const std::string script =
      "#!/bin/sh\nprintf '%s|%s' \"$0\" \"${MENDREL_AGENT_API_KEY-none}\" > '" + marker.string() +
      "'\n";
  // Set in this process, where a child would inherit it. The script's ${...-none} prints "none"
  // only for a variable that is unset, so a merely emptied one would fail the comparison.
  setenv("MENDREL_AGENT_API_KEY", "sk-secret", 1);
  serve_feed(200, release("v0.3.0", {package("Mendrel (new).AppImage", script)}));
  check();
  ASSERT_EQ(settled().status, "downloaded");
  // The answer comes from a worker; the exit it schedules waits on the main loop.
  auto pending = app_->begin_invoke("app_install_update", Json::object());
  ASSERT_TRUE(pending->wait(std::chrono::seconds(10)));
  auto outcome = *pending->outcome();
  ASSERT_TRUE(outcome.ok) << outcome.error;
  const Json answer = Json::parse(outcome.json_text);
  EXPECT_EQ(answer["status"], "downloaded");
  EXPECT_EQ(answer["updatePercent"], 100);
  const auto installer = updates() / "Mendrel (new).AppImage";
  // The installer runs on its own; a loaded machine may take a while to start it.
  const auto written = [&] {
    std::error_code missing;
    // The form with an error code does not throw while the file is missing. The size matters too,
    // because the shell creates the file before printf writes to it.
    const auto size = std::filesystem::file_size(marker, missing);
    return !missing && size > 0;
  };
  for (int waited = 0; waited < 600 && !written(); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  unsetenv("MENDREL_AGENT_API_KEY");
  // $0 shows that the kept file itself was started, under its full path with the blank and the
  // brackets intact.
  EXPECT_EQ(read_file(marker), installer.string() + "|none");
  // The download delivers only bytes, so the right to execute has to be set before the start.
  EXPECT_NE(std::filesystem::status(installer).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);
  // The command has answered but the exit is still queued; drain() runs the main loop and lets it
  // happen.
  EXPECT_FALSE(app_->exit_code);
  app_->drain();
  EXPECT_EQ(app_->exit_code, 0);
}

TEST_F(Updater, HandsOtherPackagesToTheDefaultHandler) {
  // The fake desktop is shared by the tests, so earlier openings are cleared first.
  testing::FakeDesktop::instance().clear();
  serve_feed(200, release("v0.3.0", {package("mendrel 0.3.0.deb", "a package")}));
  check();
  ASSERT_EQ(settled().status, "downloaded");
  ASSERT_TRUE(install().ok);
  const auto opened = testing::FakeDesktop::instance().opened(1);
  ASSERT_EQ(opened.size(), 1u);
  // The path arrives as one piece, with its blank unescaped.
  EXPECT_EQ(opened[0], (updates() / "mendrel 0.3.0.deb").string());
}

TEST_F(Updater, RefusesAnInstallerThatIsGone) {
  serve_feed(200, release("v0.3.0", {package("gone.deb", "a package")}));
  check();
  ASSERT_EQ(settled().status, "downloaded");
  // Removed after it was verified, so the status still says "downloaded" and the install has to
  // look for the file itself.
  std::filesystem::remove(updates() / "gone.deb");
  EXPECT_EQ(install().error, kInstallerGone);
  // The refusal is only in the command's answer: the status stays as it was, and the application
  // does not exit.
  EXPECT_EQ(read_update_status(*state_).status, "downloaded");
  EXPECT_FALSE(app_->exit_code);
}

}  // namespace
}  // namespace mendrel::updater

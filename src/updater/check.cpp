/*
 * Asks the release feed for the latest release, publishes each step in the shared update status
 * and hands a newer release's package to the background download. The status moves from "checking"
 * to "unavailable", "current" or "available", and the answer is the status as published at that
 * point. The download runs on by itself and reports through the same status.
 */
#include "updater/check.h"

#include "base/text.h"
#include "updater/download.h"
#include "updater/release_feed.h"
#include "updater/update_requests.h"

namespace mendrel::updater {
namespace {

constexpr std::chrono::seconds kFeedTimeout{20};

Result<GitHubRelease> fetch_release() {
  auto request = update_request(release_feed_url(), kFeedTimeout, kChecksMustUseHttps);
  request.headers.insert(request.headers.begin(), {"Accept", "application/vnd.github+json"});
  request.max_body_bytes = http::kJsonReplyMaxBytes;
  auto response = http::send(request);
  if (!response) {
    // Only a timeout of the request kind gets the fixed text; other failures keep their own.
    const bool timed_out =
        response.error().timed_out && response.error().kind == http::Error::Kind::request;
    return fail(timed_out ? kFeedTimeoutText : response.error().text);
  }
  const std::string body = response->text();
  if (response->status < 200 || response->status > 299) {
    return fail(feed_failure_text(response->status, body));
  }
  return json::read_text<GitHubRelease>(body);
}

// The release fields every outcome of a check shows.
void set_release_fields(UpdateStatus& status, const GitHubRelease& release) {
  // The status outlives a check, so figures and errors of an earlier download are cleared first.
  status.bytes_per_second.reset();
  status.downloaded_bytes.reset();
  status.total_bytes.reset();
  status.update_percent.reset();
  status.error_message.reset();
  status.checked_at = now_or_zero();
  status.latest_version = latest_version_from_tag(release.tag_name);
  const bool has_page = release.html_url && !text::trim_whitespace(*release.html_url).empty();
  status.release_url = has_page ? *release.html_url : std::string(kReleasesPage);
  status.release_name = release.name ? release.name : release.tag_name;
  status.published_at = release.published_at;
}

}  // namespace

Result<Json> app_check_for_updates(platform::App& app, const std::shared_ptr<UpdaterState>& state) {
  const UpdateStatus before = read_update_status(*state);
  if (before.status == "downloading" || before.status == "downloaded") {
    return Json(before);
  }
  publish_update_status(app, *state, [](UpdateStatus& status) {
    status.checked_at = now_or_zero();
    status.error_message.reset();
    status.status = "checking";
  });

  auto release = fetch_release();
  if (!release) {
    return publish_update_status(app, *state, [&](UpdateStatus& status) {
      status.checked_at = now_or_zero();
      status.error_message = release.error();
      status.has_update = false;
      status.status = "unavailable";
    });
  }
  const auto latest = latest_version_from_tag(release->tag_name);
  // A tag without a readable version counts as not newer, and the check ends as "current".
  const bool newer =
      latest && is_newer_version(parse_version(*latest), parse_version(kCurrentVersion));
  if (!newer) {
    return publish_update_status(app, *state, [&](UpdateStatus& status) {
      set_release_fields(status, *release);
      status.has_update = false;
      status.status = "current";
    });
  }

  auto choice = choose_installer(release->assets);
  Json available = publish_update_status(app, *state, [&](UpdateStatus& status) {
    set_release_fields(status, *release);
    status.has_update = true;
    status.status = "available";
    if (choice) status.total_bytes = choice->asset.size;
  });
  // With no suitable package the update stays "available" with its release page, and nothing is
  // downloaded.
  if (!choice) return available;
  auto data_dir = app.app_data_dir();
  if (!data_dir) return fail(data_dir.error());
  // The test at the top saw the status before the feed was asked. Another check may have begun a
  // download since, so only the one that gets the claim starts it.
  if (claim_download(*state)) {
    start_update_download(app, state, std::move(*data_dir), std::move(*choice));
  }
  return available;
}

}  // namespace mendrel::updater

// The release feed: its reply record, version comparison, the choice of the Linux
// package to install, and where the feed is asked.
//
// Package kinds, most preferred first (by the end of the lower-cased name):
// ".AppImage", ".deb", ".rpm", ".tar.gz".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"

namespace mendrel::updater {

struct GitHubReleaseAsset {
  std::optional<std::string> browser_download_url;
  std::optional<std::string> digest;  // "sha256:{64 hex digits}" where the feed publishes it
  std::optional<std::string> name;
  std::optional<std::uint64_t> size;

  static constexpr auto json_fields() {
    using R = GitHubReleaseAsset;
    return json::record("GitHubReleaseAsset",
                        json::optional("browser_download_url", &R::browser_download_url),
                        json::optional("digest", &R::digest), json::optional("name", &R::name),
                        json::optional("size", &R::size));
  }
};

struct GitHubRelease {
  std::vector<GitHubReleaseAsset> assets;
  std::optional<std::string> html_url;
  std::optional<std::string> name;
  std::optional<std::string> published_at;
  std::optional<std::string> tag_name;

  static constexpr auto json_fields() {
    using R = GitHubRelease;
    return json::record("GitHubRelease", json::defaulted("assets", &R::assets),
                        json::optional("html_url", &R::html_url), json::optional("name", &R::name),
                        json::optional("published_at", &R::published_at),
                        json::optional("tag_name", &R::tag_name));
  }
};

// The numbers of a version text: leading "v"s then "V"s dropped, split at every
// character that is not an ASCII digit, pieces too large for 64 bits dropped.
std::vector<std::uint64_t> parse_version(std::string_view text);

// Compared position by position, a missing number counting as 0.
bool is_newer_version(const std::vector<std::uint64_t>& candidate,
                      const std::vector<std::uint64_t>& current);

// The tag trimmed, without leading "v"s then "V"s; none when nothing is left.
std::optional<std::string> latest_version_from_tag(const std::optional<std::string>& tag);

// A package to install: its kind (0 is preferred) and the asset with its name and
// address trimmed.
struct InstallerCandidate {
  int kind = 0;
  GitHubReleaseAsset asset;
};
std::optional<InstallerCandidate> classify_release_asset(const GitHubReleaseAsset& asset);

// What the download needs: the chosen package and where its SHA-256 is published.
struct InstallerChoice {
  GitHubReleaseAsset asset;
  std::optional<std::string> sha256;      // lower-case hex, from the asset's own digest
  std::optional<std::string> digest_url;  // else the address of "{name}.sha256"
};

// The preferred package of the release (the feed's order among equal kinds).
std::optional<InstallerChoice> choose_installer(const std::vector<GitHubReleaseAsset>& assets);

// The 64 hex digits of "sha256:{hex}", lower-cased; none for any other form.
std::optional<std::string> sha256_from_digest(std::string_view digest);
// The first word of a published ".sha256" file when it is 64 hex digits, lower-cased.
std::optional<std::string> sha256_from_checksum_file(std::string_view text);

// The feed's address from MENDREL_UPDATE_RELEASE_API_URL, else MENDREL_UPDATE_BASE_URL,
// MENDREL_AUTH_BASE_URL or the product site, with "/api/desktop/updates/latest".
std::string release_feed_url();

// The failure text of a reply outside 200 to 299, from its "message" or "error".
std::string feed_failure_text(int status, std::string_view body);

// The releases page shown when the feed names none.
inline constexpr const char* kReleasesPage = "https://github.com/mendrel/mendrel/releases/latest";

}  // namespace mendrel::updater

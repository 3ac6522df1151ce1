/*
 * Turns what the feed publishes into decisions: whether a version is newer, which package to fetch
 * and where its digest comes from. choose_installer passes each asset through
 * classify_release_asset, keeps the lowest kind, then takes the digest from that asset or, without
 * a usable one, looks for a checksum file in the same list. No state is kept between calls, and
 * release_feed_url reads the environment afresh each time.
 */
#include "updater/release_feed.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include "base/text.h"
#include "config/app_config.h"

namespace mendrel::updater {
namespace {

constexpr std::string_view kFeedPath = "/api/desktop/updates/latest";

// The order is the preference: the index found here becomes the candidate's kind, and
// choose_installer keeps the lowest. The endings must stay lower case because they are compared
// with a lower-cased name.
constexpr std::array<std::string_view, 4> kPackageEndings = {".appimage", ".deb", ".rpm",
                                                             ".tar.gz"};
constexpr std::array<std::string_view, 6> kSideFileEndings = {".blockmap", ".sig", ".sha256",
                                                              ".sha512",   ".yml", ".json"};

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string_view drop_leading(std::string_view text, char c) {
  while (text.starts_with(c)) text.remove_prefix(1);
  return text;
}

// A present value that is not blank, trimmed.
std::optional<std::string> trimmed_text(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string trimmed = text::trim_whitespace(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The variable when it is set, valid UTF-8 and not blank; the value untrimmed.
std::optional<std::string> env_value(const char* name) {
  // getenv lends a pointer into the environment, so the value is copied before it is returned. The
  // UTF-8 check comes before the text helper sees the value.
  const char* value = std::getenv(name);
  if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
  if (text::trim_whitespace(value).empty()) return std::nullopt;
  return std::string(value);
}

std::string without_trailing_slashes(std::string text) {
  while (text.ends_with('/')) text.pop_back();
  return text;
}

// The result has the form Sha256Stream::finish_hex produces, so the two can be compared as plain
// text.
std::optional<std::string> lower_hex_64(std::string_view text) {
  if (text.size() != 64 || !std::ranges::all_of(text, is_hex_digit)) return std::nullopt;
  return text::ascii_lowercase(text);
}

}  // namespace

std::vector<std::uint64_t> parse_version(std::string_view text) {
  // rest and its pieces are views into this string, so it has to live until the loop ends.
  const std::string trimmed = text::trim_whitespace(text);
  std::string_view rest = drop_leading(drop_leading(trimmed, 'v'), 'V');
  std::vector<std::uint64_t> numbers;
  // Each round takes the digits at the front, possibly none, and then one separator, so the text
  // always gets shorter and the loop ends. "v1.10.2" gives {1, 10, 2}, and "1.2-rc3" gives {1, 2,
  // 3} because the letters only produce empty pieces.
  while (!rest.empty()) {
    const auto digits_end = std::ranges::find_if_not(rest, is_ascii_digit);
    const std::string_view piece(rest.begin(), digits_end);
    std::uint64_t number = 0;
    // A number that overflows is left out without a placeholder, so the numbers after it move one
    // position forward.
    if (!piece.empty() &&
        std::from_chars(piece.data(), piece.data() + piece.size(), number).ec == std::errc{}) {
      numbers.push_back(number);
    }
    rest.remove_prefix(piece.size());
    if (!rest.empty()) rest.remove_prefix(1);  // the separator
  }
  return numbers;
}

bool is_newer_version(const std::vector<std::uint64_t>& candidate,
                      const std::vector<std::uint64_t>& current) {
  const std::size_t length = std::max<std::size_t>({candidate.size(), current.size(), 1});
  for (std::size_t index = 0; index < length; ++index) {
    const std::uint64_t left = index < candidate.size() ? candidate[index] : 0;
    const std::uint64_t right = index < current.size() ? current[index] : 0;
    // The first difference decides: {1, 10} is newer than {1, 9, 5} because 10 > 9 at index 1. {1,
    // 2} and {1, 2, 0} differ nowhere, so neither is newer.
    if (left != right) return left > right;
  }
  return false;
}

std::optional<std::string> latest_version_from_tag(const std::optional<std::string>& tag) {
  if (!tag) return std::nullopt;
  const std::string trimmed = text::trim_whitespace(*tag);
  const std::string_view version = drop_leading(drop_leading(trimmed, 'v'), 'V');
  if (version.empty()) return std::nullopt;
  return std::string(version);
}

// An asset without a usable name or address is rejected, so both optionals are set in every
// candidate returned. "Mendrel.AppImage" gets kind 0 and "mendrel.rpm" kind 2.
std::optional<InstallerCandidate> classify_release_asset(const GitHubReleaseAsset& asset) {
  auto name = trimmed_text(asset.name);
  auto url = trimmed_text(asset.browser_download_url);
  if (!name || !url) return std::nullopt;
  const std::string lowered = text::lowercase(*name);
  auto ends_with = [&](std::string_view ending) { return lowered.ends_with(ending); };
  if (std::ranges::any_of(kSideFileEndings, ends_with)) return std::nullopt;
  const auto kind = std::ranges::find_if(kPackageEndings, ends_with);
  if (kind == kPackageEndings.end()) return std::nullopt;
  // The copy carries the digest and size along unchanged; choose_installer reads the digest from
  // it.
  GitHubReleaseAsset trimmed = asset;
  trimmed.name = std::move(name);
  trimmed.browser_download_url = std::move(url);
  return InstallerCandidate{static_cast<int>(kind - kPackageEndings.begin()), std::move(trimmed)};
}

std::optional<InstallerChoice> choose_installer(const std::vector<GitHubReleaseAsset>& assets) {
  std::optional<InstallerCandidate> best;
  for (const auto& asset : assets) {
    auto candidate = classify_release_asset(asset);
    // The strict comparison keeps the earlier asset when two have the same kind.
    if (candidate && (!best || candidate->kind < best->kind)) best = std::move(candidate);
  }
  if (!best) return std::nullopt;
  InstallerChoice choice{best->asset, std::nullopt, std::nullopt};
  if (best->asset.digest) choice.sha256 = sha256_from_digest(*best->asset.digest);
  // A digest that is present but malformed also leads here. When no checksum asset matches either,
  // the choice is still returned with both digest fields empty.
  if (!choice.sha256) {
    // The name can be dereferenced because classify_release_asset returns no candidate without
    // one. The match is case-sensitive, and an asset with no name compares unequal.
    const std::string checksum_name = *best->asset.name + ".sha256";
    for (const auto& asset : assets) {
      auto url = trimmed_text(asset.browser_download_url);
      if (url && trimmed_text(asset.name) == checksum_name) {
        choice.digest_url = std::move(url);
        break;
      }
    }
  }
  return choice;
}

std::optional<std::string> sha256_from_digest(std::string_view digest) {
  constexpr std::string_view kPrefix = "sha256:";
  // The prefix must match exactly, and nothing is trimmed: a space after the colon makes 65
  // characters and is refused.
  if (!digest.starts_with(kPrefix)) return std::nullopt;
  return lower_hex_64(digest.substr(kPrefix.size()));
}

std::optional<std::string> sha256_from_checksum_file(std::string_view text) {
  auto is_space = [](char c) { return g_ascii_isspace(c) != 0; };
  const auto start = std::ranges::find_if_not(text, is_space);
  // Stopping at the next space accepts both a bare digest and a line that has the file name after
  // it. Empty or blank text gives an empty word, which fails the length test.
  const auto end = std::find_if(start, text.end(), is_space);
  return lower_hex_64(std::string_view(start, end));
}

std::string release_feed_url() {
  // This variable is taken as the complete address, so kFeedPath is not appended to it. The two
  // base variables below only replace the part before the path.
  if (auto whole = env_value("MENDREL_UPDATE_RELEASE_API_URL")) {
    return without_trailing_slashes(std::move(*whole));
  }
  std::string base = env_value("MENDREL_UPDATE_BASE_URL")
                         .or_else([] { return env_value("MENDREL_AUTH_BASE_URL"); })
                         .value_or(config::kProductWebsite);
  // Slashes are stripped first because kFeedPath begins with one; otherwise a base ending in "/"
  // would give a double slash.
  return without_trailing_slashes(std::move(base)) + std::string(kFeedPath);
}

std::string feed_failure_text(int status, std::string_view body) {
  std::optional<std::string> taken;
  if (auto parsed = json::parse(body); parsed && parsed->is_object()) {
    const auto message = parsed->find("message");
    const auto error = parsed->find("error");
    // A "message" that is not a string falls through to "error", but a blank string is taken and
    // ends in the default text. A message of "Not found" with status 404 gives "Not found (HTTP
    // 404).".
    if (message != parsed->end() && message->is_string()) {
      taken = message->get<std::string>();
    } else if (error != parsed->end() && error->is_string()) {
      taken = error->get<std::string>();
    }
  }
  const std::string code = std::to_string(status);
  std::string detail = taken ? text::trim_whitespace(*taken) : std::string();
  if (detail.empty()) detail = "Mendrel update request failed with HTTP " + code + ".";
  return detail + " (HTTP " + code + ").";
}

}  // namespace mendrel::updater

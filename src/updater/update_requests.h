// Every request of the updater: a GET with its own User-Agent, to https addresses only,
// redirects included. Plain http reaches a loopback address only where the program
// allows loopback stand-ins (the test-seams build).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/http_client.h"

namespace mendrel::updater {

inline constexpr const char* kUserAgent = "Mendrel-Updater/0.1";
inline constexpr const char* kChecksMustUseHttps = "Update checks must use https.";
inline constexpr const char* kDownloadsMustUseHttps = "Update downloads must use https.";

// Whether the address may be fetched: https, or http to 127.0.0.0/8, ::1 or localhost
// when `allow_loopback`.
bool is_permitted_update_address(const url::Url& address, bool allow_loopback);

// A GET of `address` whose every hop must be permitted, else fails with `refusal`.
http::Request update_request(std::string address, std::chrono::milliseconds timeout,
                             std::string_view refusal);

}  // namespace mendrel::updater

// A desktop stand-in for a test process: private XDG folders and a default
// handler for https and http links, folders and Debian packages that records every
// URI it is given. GIO reads the XDG folders once per process, so there is one per process.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace mendrel::testing {

class FakeDesktop {
 public:
  static FakeDesktop& instance() {
    static FakeDesktop desktop;
    return desktop;
  }

  // Forgets what was opened so far.
  void clear() { std::filesystem::remove(record_); }

  // The URIs opened so far, sorted (handlers run on their own), waiting up to
  // `timeout` for at least `count`.
  std::vector<std::string> opened(std::size_t count,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      std::vector<std::string> lines;
      std::ifstream in(record_);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count || std::chrono::steady_clock::now() >= deadline) {
        std::ranges::sort(lines);
        return lines;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The environment the handler ran with at the latest open, one "NAME=value" a line.
  std::string last_environment() const {
    std::ifstream in(environment_record_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const std::filesystem::path& root() const { return dir_.path(); }

 private:
  FakeDesktop() {
    const auto data = dir_.path() / "data";
    const auto config = dir_.path() / "config";
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(config);
    record_ = dir_.path() / "opened.txt";
    environment_record_ = dir_.path() / "environment.txt";

    const auto recorder = dir_.path() / "record-opened.sh";
    std::ofstream(recorder) << "#!/bin/sh\nenv > '" << environment_record_.string()
                            << "'\nprintf '%s\\n' \"$1\" >> '" << record_.string() << "'\n";
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    std::ofstream(data / "applications" / "mendrel-test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string()
        << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;inode/directory;"
           "application/vnd.debian.binary-package;\n";
    std::ostringstream defaults;
    defaults << "[Default Applications]\n";
    for (const char* type : {"x-scheme-handler/https", "x-scheme-handler/http", "inode/directory",
                             "application/vnd.debian.binary-package"}) {
      defaults << type << "=mendrel-test-opener.desktop\n";
    }
    std::ofstream(config / "mimeapps.list") << defaults.str();
    std::ofstream(data / "applications" / "mimeapps.list") << defaults.str();

    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The user's defaults name the recorder; the system folders stay for the MIME database.
    setenv("XDG_DATA_DIRS", ((dir_.path() / "system").string() + ":/usr/share").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir_.path() / "system").c_str(), 1);
  }

  TempDir dir_;
  std::filesystem::path record_;
  std::filesystem::path environment_record_;
};

}  // namespace mendrel::testing

// A stand-in for an outside service: a script of tests/ run as a child process
// that listens on 127.0.0.1, prints its ports on its first line, separated by
// spaces, and ends when its standard input closes (or at the latest when the
// test ends).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace mendrel::testing {

// The interpreter `python3` named when the build was configured: a version manager's
// shim in PATH costs a second a start, and a suite starts a stand-in per case.
#ifndef MENDREL_TEST_PYTHON
#define MENDREL_TEST_PYTHON "python3"
#endif

class StandInProcess {
 public:
  // `script` is relative to tests/, e.g. "main/media_stand_in.py"; `args` follow it.
  explicit StandInProcess(const std::string& script, std::vector<std::string> args = {}) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    args.insert(args.begin(),
                {MENDREL_TEST_PYTHON, std::string(std::getenv("MENDREL_SOURCE_DIR")) + "/tests/" + script});
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[1]);
      close(from_child[0]);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    input_ = to_child[1];
    FILE* output = fdopen(from_child[0], "r");
    char line[256] = {};
    if (fgets(line, sizeof line, output) != nullptr) {
      std::istringstream ports(line);
      for (int port = 0; ports >> port;) ports_.push_back(port);
    }
    fclose(output);
  }
  ~StandInProcess() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  bool running() const { return !ports_.empty(); }
  // The n-th port printed (0 for one that was not).
  int port(std::size_t index = 0) const { return index < ports_.size() ? ports_[index] : 0; }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port()) + path;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::vector<int> ports_;
};

}  // namespace mendrel::testing

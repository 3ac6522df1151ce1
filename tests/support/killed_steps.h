// The crash tests' kill loop: a child process repeats a step that writes, and is
// killed with SIGKILL at a point of the test's choosing, so that what it leaves on
// disk can be checked as a crash would leave it.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace mendrel::testing {

// Forks a child that runs `step` over and over (ending at the first false), lets it
// report `wanted` finished steps, waits `delay` more and kills it. Answers how many
// steps it reported finished: every one of them was whole before the kill.
inline int kill_after_steps(const std::function<bool()>& step, int wanted,
                            std::chrono::microseconds delay) {
  int counter[2];
  EXPECT_EQ(::pipe(counter), 0);
  const pid_t child = ::fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    ::close(counter[0]);
    while (step()) {
      if (::write(counter[1], "s", 1) != 1) _exit(1);
    }
    _exit(1);
  }
  ::close(counter[1]);
  int finished = 0;
  char byte;
  while (finished < wanted && ::read(counter[0], &byte, 1) == 1) ++finished;
  ::usleep(static_cast<useconds_t>(delay.count()));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(counter[0]);
  return finished;
}

}  // namespace mendrel::testing

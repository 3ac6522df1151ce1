// Carrying work over to the main loop. A call its caller gave up on never runs, so
// a task that refers to the caller's locals touches no freed memory when the loop
// comes to it late; CTest also runs this file under AddressSanitizer
// (main_thread_asan_tests), where such a touch fails the run.
#include "platform/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace mendrel::platform {
namespace {

using std::chrono::milliseconds;

// The test's thread plays the main thread: it owns the default main context.
class CallOnMain : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(g_main_context_acquire(g_main_context_default())); }
  void TearDown() override {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_main_context_release(g_main_context_default());
  }
};

TEST_F(CallOnMain, ACallTheLoopTakesInTimeRunsThereAndAnswers) {
  std::thread::id ran_on;
  Result<bool> answer = fail("no answer");
  std::thread caller([&] {
    answer = call_on_main([&]() -> Result<bool> {
      ran_on = std::this_thread::get_id();
      return true;
    });
  });
  EXPECT_TRUE(pump_main_until([&] { return ran_on != std::thread::id(); }, 10000));
  caller.join();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(answer.value_or(false), true);
}

TEST_F(CallOnMain, ACallGivenUpOnNeverRunsAndTouchesNoneOfItsCallersFreedLocals) {
  Status answer;
  std::thread caller([&] {
    auto owned = std::make_unique<std::string>("the caller's text");
    std::string& text = *owned;
    answer = call_on_main(
        [&text]() -> Status {
          text += " written after it was freed";
          return {};
        },
        milliseconds(50));
  });
  caller.join();  // the caller's string is freed
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "the window did not answer");
  // The loop comes to the task only now.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace
}  // namespace mendrel::platform

// A saving process killed at random points leaves the old or the new text, never
// a mix or nothing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "fixture.h"
#include "workspace/documents.h"

namespace mendrel::workspace {
namespace {

using testing::WorkspaceTest;

std::string version_text(int version) {
  return std::string(64 * 1024, static_cast<char>('a' + version % 26)) + "\n";
}

TEST_F(WorkspaceTest, KilledSavesLeaveWholeVersions) {
  const auto ws = make_folder("ws");
  const auto file = write("ws/doc.md", version_text(0));
  execute("INSERT INTO workspace_folders VALUES ('w', '" + ws.string() + "', 'ws', 0, 1, 1)");
  std::mt19937 random(42);
  int saves = 0;
  for (int run = 0; saves < 1000 && run < 200; ++run) {
    int counter[2];
    ASSERT_EQ(pipe(counter), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(counter[0]);
      for (int version = 1;; ++version) {
        if (!save_markdown_document(state, file.string(), version_text(version))) _exit(1);
        if (::write(counter[1], "s", 1) != 1) _exit(1);
      }
    }
    close(counter[1]);
    const int wanted = 5 + static_cast<int>(random() % 20);
    char byte;
    for (int seen = 0; seen < wanted && ::read(counter[0], &byte, 1) == 1; ++seen) ++saves;
    usleep(static_cast<useconds_t>(random() % 3000));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(counter[0]);
    const std::string content = read(file);
    ASSERT_EQ(content.size(), 64u * 1024 + 1) << "after " << saves << " saves";
    ASSERT_EQ(content.find_first_not_of(content[0]), content.size() - 1);
  }
  EXPECT_GE(saves, 1000);
}

}  // namespace
}  // namespace mendrel::workspace

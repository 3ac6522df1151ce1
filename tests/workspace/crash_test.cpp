// A saving process killed at random points leaves the old or the new text, never
// a mix or nothing; a write refused for lack of room leaves nothing of itself.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "fixture.h"
#include "support/killed_steps.h"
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
    int version = 0;
    const int wanted = 5 + static_cast<int>(random() % 20);
    saves += mendrel::testing::kill_after_steps(
        [&] {
          return save_markdown_document(state, file.string(), version_text(++version)).has_value();
        },
        wanted, std::chrono::microseconds(random() % 3000));
    const std::string content = read(file);
    ASSERT_EQ(content.size(), 64u * 1024 + 1) << "after " << saves << " saves";
    ASSERT_EQ(content.find_first_not_of(content[0]), content.size() - 1);
  }
  EXPECT_GE(saves, 1000);
}

// Runs `save` in a child whose files may not grow past 4 MiB (room enough for the database
// file), as on a nearly full disk; answers whether it failed with the write's own error.
constexpr rlim_t kRoom = 4 << 20;

bool fails_for_lack_of_room(const std::function<Status()>& save) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of ending the process
    const rlimit limit{kRoom, kRoom};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    auto saved = save();
    _exit(!saved && saved.error() == "File too large (os error 27)" ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> folder_listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string() + "=" + std::to_string(entry.file_size()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(WorkspaceTest, WritesRefusedForLackOfRoomLeaveNothingBehind) {
  const auto ws = make_folder("ws");
  const auto file = write("ws/doc.md", "read");
  execute("INSERT INTO workspace_folders VALUES ('w', '" + ws.string() + "', 'ws', 0, 1, 1)");
  const std::string large(2 * kRoom, 'x');
  const auto before = folder_listing(ws);

  EXPECT_TRUE(fails_for_lack_of_room([&]() -> Status {
    auto saved = save_markdown_document_as(state, ws.string(), "new", large);
    return saved ? Status{} : fail(saved.error());
  }));
  EXPECT_EQ(folder_listing(ws), before) << "save-as left a file";

  // An outside version too large to keep beside the file stops the save: the file keeps it.
  write("ws/doc.md", large);
  EXPECT_TRUE(fails_for_lack_of_room([&]() -> Status {
    auto saved = save_markdown_document(state, file.string(), "mine", content_hash("read"));
    return saved ? Status{} : fail(saved.error());
  }));
  EXPECT_EQ(read(file), large);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ws), {}), 1);
}

}  // namespace
}  // namespace mendrel::workspace

// Workspace snapshot and save timings against bare references:
// 10,000 Markdown files in 100 folders against `find`, a database workspace of
// 1,000 folders x 10 files, and a 1 MB save against bare write + fsync + rename.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/best_time.h"
#include "database/database.h"
#include "workspace/disk_entries.h"
#include "workspace/snapshot.h"

namespace {

using namespace mendrel;
using bench::best_ms;

}  // namespace

int main() {
  const char* base = std::getenv("MENDREL_TEST_TMP");
  // The database and the document tree share this root, but the timed scans start at "ws" and so
  // do not meet the database files.
  const auto root = std::filesystem::path(base ? base : "/var/tmp") / "mendrel-workspace-bench";
  std::filesystem::remove_all(root);
  const auto ws = root / "ws";
  for (int folder = 0; folder < 100; ++folder) {
    const auto dir = ws / ("folder " + std::to_string(folder));
    std::filesystem::create_directories(dir);
    for (int file = 0; file < 100; ++file)
      std::ofstream(dir / ("note " + std::to_string(file) + ".md")) << "x";
  }
  auto state = initialize_database(root / "bench.sqlite").value();
  {
    // The inner block closes this connection before the timings begin.
    auto db = open_database_connection(state).value();
    // The database workspace alone, so the snapshot command's figure is its own.
    (void)db::execute_batch(db.get(),
                            "INSERT INTO virtual_workspaces VALUES ('v', 'Base', 0, 1, 1)");
    (void)db::execute_batch(db.get(), "BEGIN");
    // One transaction holds all 11,000 rows, 1,000 folders and 10,000 files; without it SQLite
    // would commit each insert separately.
    for (int folder = 0; folder < 1000; ++folder) {
      // The ids link the rows: folder "f7" has a NULL parent, and its file "f7-3" names "f7" as
      // parent.
      const std::string id = "f" + std::to_string(folder);
      (void)db::execute_batch(db.get(), "INSERT INTO virtual_workspace_entries VALUES ('" + id +
                                            "', 'v', NULL, 0, '" + id + "', '', 0, 1, 1)");
      for (int file = 0; file < 10; ++file) {
        (void)db::execute_batch(db.get(), "INSERT INTO virtual_workspace_entries VALUES ('" + id +
                                              "-" + std::to_string(file) + "', 'v', '" + id +
                                              "', 1, 'n" + std::to_string(file) +
                                              ".md', '', 0, 1, 1)");
      }
    }
    (void)db::execute_batch(db.get(), "COMMIT");
  }
  // The pattern is quoted so that find receives it, not the shell's expansion. The measured time
  // includes starting the shell.
  const std::string find_command = "find '" + ws.string() + "' -name '*.md' > /dev/null";
  const double find_ms = best_ms(5, [&] { (void)std::system(find_command.c_str()); });
  // Each tree is timed up to the JSON the page receives, written as a command
  // answers it: moved out of the records.
  const double disk_ms = best_ms(5, [&] {
    (void)json::write_value(workspace::scan_folder_tree(ws.string(), ws.string(), "w").value());
  });
  const double database_ms =
      best_ms(5, [&] { (void)json::write_value(workspace::build_workspace_tree(state).value()); });
  // 1 << 20 is 1,048,576 bytes. The large file is created only after the disk scan has been timed,
  // so that scan sees exactly 10,000 files.
  const std::string megabyte(1 << 20, 'm');
  const auto target = ws / "big.md";
  // Gives the first save an existing file to replace, as the later ones have.
  std::ofstream(target) << "old";
  const double save_ms =
      best_ms(20, [&] { (void)workspace::write_file_atomically(target, megabyte); });
  const double bare_ms = best_ms(20, [&] {
    // The temporary file lies in the target's folder because rename works only within one file
    // system. The fsync comes before the rename so that the new name does not appear ahead of its
    // data.
    const auto temp = ws / "bare.tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    (void)!::write(fd, megabyte.data(), megabyte.size());
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), (ws / "bare.md").c_str());
  });
  std::printf("disk snapshot 10,000 files: %.1f ms; find: %.1f ms; ratio %.2f\n", disk_ms, find_ms,
              disk_ms / find_ms);
  std::printf("database snapshot 1,000 x 10: %.1f ms (the snapshot command's work)\n", database_ms);
  std::printf("1 MB save: %.2f ms; bare syscalls: %.2f ms; ratio %.2f\n", save_ms, bare_ms,
              save_ms / bare_ms);
  std::filesystem::remove_all(root);
  return 0;
}

// Version history timings on the real disk: the status of 1,000 synced documents
// in 10 folders against `sha256sum` over the same shadow tree, and the time a save
// spends in the version sync against the save itself.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/best_time.h"
#include "database/database.h"
#include "version_manager/document_sync.h"
#include "version_manager/shadow_tree.h"
#include "version_manager/status.h"
#include "workspace/documents.h"
#include "workspace/folders.h"

namespace {

using namespace mendrel;
using bench::best_ms;

// Stops the program at the first failed step, so no timing is printed for work that did not
// happen.
template <class T>
void check(const Result<T>& result, const char* what) {
  if (result) return;
  std::fprintf(stderr, "%s: %s\n", what, result.error().c_str());
  std::exit(1);
}

}  // namespace

int main() {
  const char* base = std::getenv("MENDREL_TEST_TMP");
  const auto root = std::filesystem::path(base ? base : "/var/tmp") / "mendrel-version-bench";
  // A fixed folder name, emptied at the start because a run stopped by check leaves its files
  // behind.
  std::filesystem::remove_all(root);
  auto state = initialize_database(root / "data" / "bench.sqlite").value();
  // A document of about 2 KB.
  std::string text;
  for (int line = 0; line < 40; ++line)
    text += "A line of a managed Markdown document, " + std::to_string(line) + ".\n";
  std::vector<std::string> folders;
  for (int folder = 0; folder < 10; ++folder) {
    const auto dir = root / ("Folder " + std::to_string(folder));
    std::filesystem::create_directories(dir / "sub");
    for (int file = 0; file < 100; ++file) {
      // Even numbers go directly into the folder and odd ones into "sub", 50 each. The number
      // added to the text makes the documents within a folder differ. The temporary stream is
      // closed at the end of the statement, so the file is complete before it is synced.
      std::ofstream(dir / (file % 2 ? "sub" : ".") / ("note " + std::to_string(file) + ".md"))
          << text << file;
    }
    folders.push_back(dir.string());
  }
  check(workspace::workspace_add_folders(state, folders), "adding the folders");
  // Every document is synced once before any timing, so the status is measured on an existing
  // history and not on a first import.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().extension() == ".md") {
      check(version_manager::version_manager_sync_markdown_file(state, entry.path().string()),
            "syncing");
    }
  }

  const auto repo = version_manager::shadow_repository_root(state);
  // The names are passed with NUL separators because they can contain spaces.
  const std::string sha256sum =
      "find '" + repo.string() + "' -type f -print0 | xargs -0 sha256sum > /dev/null";
  const double sha256sum_ms = best_ms(5, [&] { (void)std::system(sha256sum.c_str()); });
  // Filled in by the timed body and printed with the result, to show how many changes the status
  // found.
  double pending = 0;
  const double status_ms = best_ms(5, [&] {
    auto status = version_manager::version_manager_get_status(state);
    check(status, "status");
    pending = static_cast<double>(status->pending_change_count);
    (void)json::write_value(std::move(*status));  // as the command answers it
  });

  // Each save changes the text, so the copy and the manifest are written every time.
  const auto document = root / "Folder 3" / "note 42.md";
  // Shared by both loops below, so the numbers carry on from the saves into the syncs and no text
  // repeats.
  int round = 0;
  const double save_ms = best_ms(20, [&] {
    check(workspace::save_markdown_document(state, document.string(),
                                            text + "save " + std::to_string(++round)),
          "saving");
  });
  const double sync_ms = best_ms(20, [&] {
    // Writes the file directly instead of through the save, so the body times the sync without the
    // save's own work, though with this plain write included. The stream closes before the sync
    // reads the file.
    std::ofstream(document) << text << "sync " << ++round;
    check(version_manager::version_manager_sync_markdown_file(state, document.string()),
          "syncing after a save");
  });

  std::printf("status of 1,000 documents in 10 folders (%g pending): %.1f ms\n", pending,
              status_ms);
  std::printf("sha256sum over the same shadow tree:                 %.1f ms (%.2f x)\n",
              sha256sum_ms, status_ms / sha256sum_ms);
  std::printf("save of a 2 KB document in a folder of 100:          %.2f ms\n", save_ms);
  std::printf("its version sync:                                    %.2f ms (%.2f x)\n", sync_ms,
              sync_ms / save_ms);
  std::filesystem::remove_all(root);
}

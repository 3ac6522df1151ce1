// Sync pass timings on loopback against the project stand-in over PostgreSQL 15: a
// database workspace of 1,000 documents, then 200 queued disk documents, each pass
// run twice (the second with nothing changed). Prints time per item, the program's own
// processor time per item (the stand-in and PostgreSQL are processes of their own, and
// WAL commits with synchronous=NORMAL do not wait for the disk) and bytes sent.
// Run it with MENDREL_SOURCE_DIR set to the source folder (bench/run-remote-sync.sh).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "database/database.h"
#include "remote/sync_pass.h"
#include "remote/sync_queue.h"
#include "tests/support/remote_project.h"

namespace {

using namespace mendrel;

template <class T>
void check(const Result<T>& result, const char* what) {
  if (result) return;
  std::fprintf(stderr, "%s: %s\n", what, result.error().c_str());
  std::exit(1);
}

std::int64_t bytes_sent(const testing::RemoteProject& project) {
  std::int64_t total = 0;
  for (const auto& request : project.requests()) total += request["bytes"].get<std::int64_t>();
  return total;
}

double own_processor_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// One timed pass; prints its time and own processor time per item and the bytes its
// requests carried.
void measure(const char* what, int items, const AppState& state,
             const testing::RemoteProject& project) {
  const std::int64_t before = bytes_sent(project);
  const double processor_before = own_processor_ms();
  const auto start = std::chrono::steady_clock::now();
  check(remote::run_remote_sync_pass(state, {}, project.context()), what);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double own = own_processor_ms() - processor_before;
  std::printf("%-40s %8.1f ms  %6.2f ms/item  %6.2f own ms/item  %10lld bytes sent\n", what, ms,
              ms / items, own / items, static_cast<long long>(bytes_sent(project) - before));
}

}  // namespace

int main() {
  const char* base = std::getenv("MENDREL_TEST_TMP");
  const auto root = std::filesystem::path(base ? base : "/var/tmp") / "mendrel-remote-sync-bench";
  std::filesystem::remove_all(root);
  testing::RemoteProject::Database database;
  if (!database.ready()) {
    std::fprintf(stderr, "PostgreSQL 15 with the mirror tables did not start\n");
    return 1;
  }
  testing::RemoteProject project(database);
  auto state = initialize_database(root / "data" / "bench.sqlite").value();

  // A document of about 2 KB.
  std::string text;
  for (int line = 0; line < 40; ++line)
    text += "A line of a mirrored Markdown document, " + std::to_string(line) + ".\n";

  {
    auto connection = open_database_connection(state).value();
    check(
        db::execute_batch(connection.get(),
                          "BEGIN; INSERT INTO virtual_workspaces VALUES ('w', 'Bench', 0, 1, 1);"),
        "workspace");
    auto insert = db::Statement::prepare(
        connection.get(),
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
        "INSERT INTO virtual_workspace_entries SELECT 'entry-' || i, 'w', NULL, 1, "
        "'entry-' || i || '.md', ?1, 0, 1, 1 FROM n");
    check(insert, "entries");
    insert->bind(1, text);
    check(insert->run(), "entries");
    check(db::execute_batch(connection.get(), "COMMIT"), "commit");
  }
  check(remote::queue_database_workspace_sync(state, std::nullopt), "queue");
  measure("database workspace, 1,000 documents", 1000, state, project);
  measure("  again, nothing changed", 1000, state, project);

  const auto folder = root / "notes";
  std::filesystem::create_directories(folder);
  {
    auto connection = open_database_connection(state).value();
    check(db::execute_batch(connection.get(),
                            "DELETE FROM virtual_workspace_entries; INSERT INTO workspace_folders "
                            "VALUES ('f', '" +
                                folder.string() + "', 'notes', 0, 1, 1)"),
          "folder");
  }
  for (int n = 0; n < 200; ++n) {
    const auto path = folder / ("doc-" + std::to_string(n) + ".md");
    std::ofstream(path) << text;
    check(remote::queue_local_markdown_sync(
              state, {path.string(), "", "", "", path.filename().string(), "f", std::nullopt}),
          "queue document");
  }
  measure("200 queued disk documents", 200, state, project);
  for (int n = 0; n < 200; ++n) {
    const auto path = folder / ("doc-" + std::to_string(n) + ".md");
    check(remote::queue_local_markdown_sync(
              state, {path.string(), "", "", "", path.filename().string(), "f", std::nullopt}),
          "queue document");
  }
  measure("  queued again, nothing changed", 200, state, project);
  std::filesystem::remove_all(root);
  return 0;
}

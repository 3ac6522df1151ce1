// A temporary folder with a real database file, and small helpers that lay out
// disk files and database rows for the workspace tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/paths.h"
#include "database/database.h"
#include "support/headless_app.h"
#include "support/temp_dir.h"
#include "workspace/containment.h"
#include "workspace/database_entries.h"
#include "workspace/watcher.h"

namespace mendrel::workspace::testing {

using Json = nlohmann::json;

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto initialized = initialize_database(dir.path() / "data" / "mendrel.sqlite");
    ASSERT_TRUE(initialized) << initialized.error();
    state = *initialized;
    root = canonicalize_path(dir.path()).value();
  }

  std::filesystem::path make_folder(const std::string& relative) {
    std::filesystem::create_directories(root / relative);
    return root / relative;
  }

  std::filesystem::path write(const std::string& relative, const std::string& content = "") {
    const auto path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream input(path, std::ios::binary);
    std::stringstream buffer;
    buffer << input.rdbuf();
    return buffer.str();
  }

  // Runs SQL on the database file and answers the first column of each row.
  std::vector<std::string> query(const std::string& sql) {
    auto connection = open_database_connection(state);
    EXPECT_TRUE(connection);
    auto statement = db::Statement::prepare(connection->get(), sql);
    EXPECT_TRUE(statement) << statement.error();
    std::vector<std::string> rows;
    while (statement->step().value_or(false)) rows.push_back(statement->text(0));
    return rows;
  }

  void execute(const std::string& sql) {
    auto connection = open_database_connection(state);
    ASSERT_TRUE(connection);
    auto done = db::execute_batch(connection->get(), sql);
    ASSERT_TRUE(done) << done.error();
  }

  // A database workspace row; answers its id.
  std::string add_database_workspace(const std::string& id, const std::string& name,
                                     int created_at = 1) {
    execute("INSERT INTO virtual_workspaces (id, name, status, created_at, updated_at) VALUES ('" +
            id + "', '" + name + "', 0, " + std::to_string(created_at) + ", 1)");
    return id;
  }

  // A database entry row (type 0 folder, 1 file); answers its id.
  std::string add_entry(const std::string& id, const std::string& workspace,
                        const std::string& parent, int type, const std::string& name,
                        const std::string& content = "") {
    execute(
        "INSERT INTO virtual_workspace_entries (id, workspace_id, parent_id, entry_type, name, "
        "content, status, created_at, updated_at) VALUES ('" +
        id + "', '" + workspace + "', " + (parent.empty() ? "NULL" : "'" + parent + "'") + ", " +
        std::to_string(type) + ", '" + name + "', '" + content + "', 0, 1, 1)");
    return id;
  }

  mendrel::testing::TempDir dir;
  AppState state;
  std::filesystem::path root;
};

// The workspace fixture with the headless shell, whose commands run against it.
class CommandTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    app = mendrel::testing::make_headless_app(dir.path() / "app");
    state.workers = app->try_state<platform::WorkerSet>();
    app->manage(std::make_shared<AppState>(state));
    app->manage(watches);
  }

  // Runs a command that must succeed and answers its parsed result.
  Json ok(const std::string& command, Json args = Json::object()) {
    auto outcome = app->invoke(command, std::move(args));
    EXPECT_TRUE(outcome.ok) << command << ": " << outcome.error.dump();
    return outcome.ok ? Json::parse(outcome.json_text) : Json();
  }

  // Runs a command that must fail and answers its error text.
  std::string error(const std::string& command, Json args = Json::object()) {
    auto outcome = app->invoke(command, std::move(args));
    EXPECT_FALSE(outcome.ok) << command << " answered " << outcome.json_text;
    return outcome.error.is_string() ? outcome.error.get<std::string>() : outcome.error.dump();
  }

  // Adds disk folders through the command; answers the snapshot.
  Json add_folders(const std::vector<std::filesystem::path>& folders) {
    Json paths = Json::array();
    for (const auto& folder : folders) paths.push_back(folder.string());
    return ok("workspace_add_folders", {{"folderPaths", paths}});
  }

  std::shared_ptr<MarkdownWatcherState> watches = std::make_shared<MarkdownWatcherState>();
  std::unique_ptr<platform::HeadlessApp> app;
};

// The names of a list of tree nodes, in order.
inline std::vector<std::string> node_names(const Json& nodes) {
  std::vector<std::string> names;
  for (const auto& node : nodes) names.push_back(node["name"]);
  return names;
}

}  // namespace mendrel::workspace::testing

/*
 * Holds the SQL that creates the tables, grouped into one script per subsystem, and hands the
 * scripts out as a list that database initialization executes in turn. IF NOT EXISTS looks at the
 * table name alone: a column added to a script here does not reach a database that already has the
 * table. Tables refer to each other through plain id columns such as `workspace_id`, with no
 * REFERENCES clause, so SQLite neither checks that the parent row exists nor removes children with
 * it. The integer kinds and states have no CHECK constraint either, so the code that writes them
 * decides which values are valid.
 */
#include "database/schema.h"

namespace mendrel {
namespace {

// Settings: one row per key, the value as JSON text.
constexpr std::string_view kSettingsSchema = R"sql(
CREATE TABLE IF NOT EXISTS app_settings (
  id TEXT PRIMARY KEY,
  setting_key TEXT NOT NULL UNIQUE,
  setting_value TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
)sql";

// Workspaces: disk folders, and database workspaces with their entries and media.
constexpr std::string_view kWorkspaceSchema = R"sql(
CREATE TABLE IF NOT EXISTS workspace_folders (
  id TEXT PRIMARY KEY,
  folder_path TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS virtual_workspaces (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS virtual_workspace_entries (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  parent_id TEXT,
  entry_type INTEGER NOT NULL,
  name TEXT NOT NULL,
  content TEXT NOT NULL DEFAULT '',
  status INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS virtual_workspace_assets (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  document_entry_id TEXT NOT NULL,
  asset_path TEXT NOT NULL,
  file_name TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  byte_size INTEGER NOT NULL,
  binary_content BLOB NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
)sql";

// AI provenance: one snapshot per document key.
constexpr std::string_view kProvenanceSchema = R"sql(
CREATE TABLE IF NOT EXISTS document_provenance_snapshots (
  id TEXT PRIMARY KEY,
  document_key TEXT NOT NULL UNIQUE,
  workspace_type INTEGER NOT NULL,
  document_path TEXT NOT NULL,
  workspace_folder_id TEXT NOT NULL,
  markdown_hash TEXT NOT NULL,
  snapshot_json TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
)sql";

// Version history: the bound repository, the workspace folders under version
// control and the files copied into the repository's shadow tree.
constexpr std::string_view kVersionHistorySchema = R"sql(
CREATE TABLE IF NOT EXISTS version_repositories (
  id TEXT PRIMARY KEY,
  provider INTEGER NOT NULL,
  owner TEXT NOT NULL,
  repo_name TEXT NOT NULL,
  remote_url TEXT NOT NULL,
  html_url TEXT,
  local_path TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  UNIQUE(provider, owner, repo_name)
);
CREATE TABLE IF NOT EXISTS version_workspace_configs (
  id TEXT PRIMARY KEY,
  workspace_folder_id TEXT NOT NULL UNIQUE,
  source_root_path TEXT NOT NULL,
  display_name TEXT NOT NULL,
  shadow_prefix TEXT NOT NULL UNIQUE,
  status INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS version_managed_files (
  id TEXT PRIMARY KEY,
  workspace_folder_id TEXT NOT NULL,
  source_root_path TEXT NOT NULL,
  source_path TEXT NOT NULL UNIQUE,
  relative_path TEXT NOT NULL,
  shadow_path TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
)sql";

// Remote sync: the hosted project, the sync switches and the queue of items.
constexpr std::string_view kRemoteSyncSchema = R"sql(
CREATE TABLE IF NOT EXISTS remote_database_configs (
  id TEXT PRIMARY KEY,
  provider INTEGER NOT NULL,
  project_name TEXT NOT NULL,
  organization_slug TEXT NOT NULL,
  region TEXT NOT NULL,
  project_ref TEXT,
  project_url TEXT,
  database_host TEXT,
  publishable_key TEXT,
  encrypted_pat TEXT,
  encrypted_db_password TEXT,
  encrypted_secret_key TEXT,
  status INTEGER NOT NULL DEFAULT 0,
  last_error TEXT,
  initialized_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  UNIQUE(provider, organization_slug, project_name)
);
CREATE TABLE IF NOT EXISTS remote_sync_configs (
  id TEXT PRIMARY KEY,
  provider INTEGER NOT NULL UNIQUE,
  auto_sync_enabled INTEGER NOT NULL DEFAULT 1,
  pull_on_startup INTEGER NOT NULL DEFAULT 1,
  push_on_save INTEGER NOT NULL DEFAULT 1,
  sync_local_opened_markdown INTEGER NOT NULL DEFAULT 1,
  sync_database_workspaces INTEGER NOT NULL DEFAULT 1,
  sync_assets INTEGER NOT NULL DEFAULT 1,
  sync_provenance INTEGER NOT NULL DEFAULT 1,
  sync_deletes INTEGER NOT NULL DEFAULT 1,
  conflict_policy INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS remote_sync_items (
  id TEXT PRIMARY KEY,
  source_type INTEGER NOT NULL,
  item_type INTEGER NOT NULL,
  source_key TEXT NOT NULL UNIQUE,
  workspace_id TEXT,
  local_path TEXT,
  relative_path TEXT,
  remote_id TEXT,
  content_hash TEXT,
  sync_state INTEGER NOT NULL DEFAULT 1,
  last_error TEXT,
  last_synced_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
)sql";

}  // namespace

// A script takes effect only when it is listed here. The order is free, since no script refers to
// a table of another. The views point at string literals, which live as long as the program, so
// callers may keep them. Uniqueness differs between tables: `UNIQUE(provider, owner, repo_name)`
// accepts the same repository name under two owners but not twice under one, whereas
// `remote_sync_configs` allows a single row per provider. `virtual_workspace_entries` is unique by
// id alone, so two entries with the same name under one parent are accepted by the database.
std::vector<std::string_view> schema_scripts() {
  return {kSettingsSchema, kWorkspaceSchema, kProvenanceSchema, kVersionHistorySchema,
          kRemoteSyncSchema};
}

}  // namespace mendrel

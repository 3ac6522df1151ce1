// The configuration compiled into the program: product data, the one window
// "main", the security settings, the permitted built-in shell commands and the
// embedded web UI. Built once at start-up and never changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/capabilities.h"
#include "config/embedded_assets.h"
#include "platform/shell.h"

namespace mendrel::config {

inline constexpr const char* kProductName = "Mendrel";
inline constexpr const char* kVersion = "0.2.0";
// The product's web site: the About page's Website, Learn More and feedback links.
inline constexpr const char* kProductWebsite = "https://mendrel.app";
// Names the per-user data folder, so it never changes.
inline constexpr const char* kIdentifier = "app.mendrel.desktop";
inline constexpr const char* kAppScheme = "mendrel";
inline constexpr const char* kDevServerUrl = "http://127.0.0.1:5173/";
inline constexpr const char* kFrontendDist = "../dist/frontend";

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string crate_name;  // the internal package name
};

struct SecuritySettings {
  bool content_security_policy = false;  // none is added to served pages
  bool freeze_prototype = false;
  bool asset_protocol = false;
  bool global_script_api = false;  // the page gets no global shell object
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<platform::WindowConfig> windows;
  SecuritySettings security;
  std::vector<std::string> icons;  // packaging icon list, in order
};

struct GeneratedContext {
  AppConfig config;
  PackageInfo package;
  PermittedCommands permissions;
  const EmbeddedAssetTable* assets = nullptr;
};

// Builds the whole context from fixed values; the table is handed in by start-up.
GeneratedContext build_generated_context(const EmbeddedAssetTable& assets);

// What the shell needs of the context.
platform::ShellContext shell_context(const GeneratedContext& context);

}  // namespace mendrel::config

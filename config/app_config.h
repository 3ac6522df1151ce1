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
// Sent with every page of the app's own origin, behind the sanitiser: script only from the
// app's own files (no inline script, no javascript: URL, no eval), frames only from the web and
// data, and the app's pages never inside a frame, where they would share the app's origin.
inline constexpr const char* kPageContentSecurityPolicy =
    "script-src 'self'; object-src 'none'; base-uri 'none'; frame-src http: https: data:; "
    "frame-ancestors 'none'";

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
  std::string content_security_policy;  // of the served pages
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

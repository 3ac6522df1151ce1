/*
 * Turns the compiled-in constants into one context, then derives from it the smaller record the
 * shell works with. The asset table is not copied: the context and the shell's page lookup both
 * point to the caller's table, which must outlive them. The permitted commands are copied into the
 * shell's check, so the shell does not depend on the context object afterwards.
 */
#include "config/app_config.h"

#include <cstdlib>

#include "config/window_icons.h"

namespace mendrel::config {
namespace {

platform::WindowConfig main_window_config() {
  platform::WindowConfig window;
  window.label = "main";
  window.title = kProductName;
  window.url = "index.html";
  window.width = 1200;
  window.height = 780;
  window.min_width = 960;
  window.min_height = 620;
  window.visible = false;     // shown by the reveal after the page has loaded
  window.decorations = true;  // start-up removes the frame; the page draws its title bar
  window.center = true;
  window.resizable = true;
  window.create = true;
  window.background_rgba = 0x09090bff;
  return window;
}

// strtol leaves the end pointer on the separator and the next call starts one character later, so
// "0.2.0" gives 0, 2 and 0. The text must contain both separators, as kVersion does.
SemanticVersion parse_version(const char* text) {
  SemanticVersion version;
  char* end = nullptr;
  version.major = static_cast<int>(std::strtol(text, &end, 10));
  version.minor = static_cast<int>(std::strtol(end + 1, &end, 10));
  version.patch = static_cast<int>(std::strtol(end + 1, &end, 10));
  return version;
}

}  // namespace

GeneratedContext build_generated_context(const EmbeddedAssetTable& assets) {
  GeneratedContext context;
  context.config.product_name = kProductName;
  context.config.version = kVersion;
  context.config.identifier = kIdentifier;
  context.config.dev_url = kDevServerUrl;
  context.config.frontend_dist = kFrontendDist;
  context.config.windows = {main_window_config()};
  context.config.security.content_security_policy = kPageContentSecurityPolicy;
  context.config.icons = {"../resources/icon.ico", "../resources/icon.icns",
                          "../resources/icon.png"};
  context.package =
      PackageInfo{kProductName, parse_version(kVersion), "Mendrel",
                  "A desktop editor for writing and organising Markdown documents.", "mendrel"};
  context.permissions = build_permitted_commands();
  context.assets = &assets;
  return context;
}

platform::ShellContext shell_context(const GeneratedContext& context) {
  platform::ShellContext shell;
  shell.identifier = context.config.identifier;
  shell.product_name = context.config.product_name;
  shell.version = context.config.version;
  shell.app_scheme = kAppScheme;
  shell.windows = context.config.windows;
  shell.page_content_security_policy = context.config.security.content_security_policy;
  shell.window_icon_pngs = window_icon_pngs();
  // Copying the pointer first lets the lambda capture the table's address rather than a reference
  // to the context, which may be gone when a page is requested.
  const EmbeddedAssetTable* assets = context.assets;
  shell.asset_lookup = [assets](std::string_view path) {
    return serve_embedded_page(*assets, path);
  };
  shell.check_builtin_command = [permissions = context.permissions](std::string_view key,
                                                                    std::string_view label) {
    return check_builtin_command(permissions, key, label);
  };
  return shell;
}

}  // namespace mendrel::config

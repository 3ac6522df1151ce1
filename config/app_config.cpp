#include "config/app_config.h"

#include <cstdlib>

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

// The application icon at 16 x 16: a light "M" on a dark rounded square.
WindowIcon draw_window_icon() {
  WindowIcon icon{};
  auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto* pixel = &icon[static_cast<std::size_t>((y * kIconSide + x) * 4)];
    pixel[0] = r, pixel[1] = g, pixel[2] = b, pixel[3] = 255;
  };
  for (int y = 0; y < kIconSide; ++y) {
    for (int x = 0; x < kIconSide; ++x) {
      const bool corner = (x == 0 || x == kIconSide - 1) && (y == 0 || y == kIconSide - 1);
      if (!corner) put(x, y, 9, 9, 11);
    }
  }
  for (int y = 4; y <= 11; ++y) {
    put(4, y, 250, 250, 250);
    put(11, y, 250, 250, 250);
  }
  for (int step = 0; step <= 3; ++step) {
    put(4 + step, 4 + step, 250, 250, 250);
    put(11 - step, 4 + step, 250, 250, 250);
  }
  return icon;
}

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
  context.config.icons = {"../resources/icon.ico", "../resources/icon.icns",
                          "../resources/icon.png"};
  context.package =
      PackageInfo{kProductName, parse_version(kVersion), "Mendrel",
                  "A desktop editor for writing and organising Markdown documents.", "mendrel"};
  context.default_window_icon = draw_window_icon();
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
  shell.window_icon_rgba.assign(context.default_window_icon.begin(),
                                context.default_window_icon.end());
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

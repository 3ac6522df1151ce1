/*
 * Hands a downloaded package over and then ends the application. app_install_update copies the
 * status and the path in one locked block, so both belong to the same moment, and looks at the
 * file only after the lock is released. start_installer picks the route by the file's name, and a
 * failure there returns before the exit is scheduled.
 */
#include "updater/install.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/paths.h"
#include "base/text.h"
#include "base/url.h"
#include "platform/desktop.h"

namespace mendrel::updater {
namespace {

bool is_app_image(const std::filesystem::path& path) {
  return text::lowercase(path.filename().string()).ends_with(".appimage");
}

}  // namespace

Status start_installer(const std::filesystem::path& installer) {
  if (is_app_image(installer)) {
    struct stat info {};
    // The mask 07777 drops the file type and keeps the other mode bits, so 0644 becomes 0744.
    if (::stat(installer.c_str(), &info) != 0 ||
        ::chmod(installer.c_str(), (info.st_mode & 07777) | S_IXUSR) != 0) {
      return fail(io_error_text(errno));
    }
    return platform::start_detached_program(installer);
  }
  auto uri = url::file_url_from_path(installer.string());
  if (!uri) return fail(kInstallerGone);
  return platform::open_uri(uri->href());
}

Result<Json> app_install_update(platform::App& app, UpdaterState& state) {
  UpdateStatus status;
  std::optional<std::filesystem::path> installer;
  {
    std::lock_guard hold(state.lock);
    status = state.status;
    installer = state.installer_path;
  }
  if (status.status != "downloaded") return fail(kNothingToInstall);
  std::error_code missing;
  if (!installer || !std::filesystem::exists(*installer, missing)) return fail(kInstallerGone);
  if (auto started = start_installer(*installer); !started) return fail(started.error());
  // The callback holds app by reference, so app must outlive the delay.
  app.run_on_main_after(kExitDelayMs, [&app] { app.exit(0); });
  return Json(std::move(status));
}

}  // namespace mendrel::updater

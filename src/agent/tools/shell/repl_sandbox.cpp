/*
 * Works out which folders a sandboxed snippet must find empty and turns that into bubblewrap
 * arguments. The constructor collects the folders once, makes them canonical and splits them by
 * whether they lie below the workspace. `shows` and `arguments` both read these two lists, so a
 * program is judged by the same rules the mounts follow; a folder that appears later is not
 * considered. `make_sandbox_folder` creates the folders on disk that HOME and TMPDIR point to, so
 * it has to run before a snippet that uses them.
 */
#include "agent/tools/shell/repl_sandbox.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>

#include "base/paths.h"
#include "base/secret_environment.h"
#include "base/unique_fd.h"

namespace mendrel::agent::tools {
namespace {

// What the snippet's own lookups search; the interpreter is passed to bubblewrap as a path and
// does not depend on it.
constexpr std::string_view kSandboxPath = "/usr/local/bin:/usr/bin:/bin";
// Users below this id are the system's own, with homes such as /bin or /var/lib/x.
constexpr uid_t kFirstLoginUser = 1000;
constexpr uid_t kNobody = 65534;

// `path` is `folder` or lies below it (both canonical).
bool is_within(const std::filesystem::path& folder, const std::filesystem::path& path) {
  auto inner = path.begin();
  // Compares whole components, not text, so /home/ann does not contain /home/anna.
  for (const auto& component : folder) {
    if (inner == path.end() || *inner != component) return false;
    ++inner;
  }
  return true;
}

bool is_within_any(const std::vector<std::filesystem::path>& folders,
                   const std::filesystem::path& path) {
  return std::ranges::any_of(folders, [&](const auto& folder) { return is_within(folder, path); });
}

std::string environment_text(const char* name) {
  return base::environment_variable(name).value_or("");
}

// Where the session's sockets are: the socket files its variables name (plain paths,
// "unix:" paths and the buses' "path=" entries).
std::vector<std::filesystem::path> session_socket_paths() {
  std::vector<std::filesystem::path> paths;
  for (const char* name : {"SSH_AUTH_SOCK", "WAYLAND_DISPLAY", "PULSE_SERVER"}) {
    const std::string text = environment_text(name);
    std::string_view value = text;
    if (value.starts_with("unix:")) value.remove_prefix(5);
    // A bare name such as wayland-0 tells no folder and is skipped.
    if (value.starts_with('/')) paths.emplace_back(value);
  }
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"}) {
    const std::string value = environment_text(name);
    // One address may hold several entries. "unix:path=/run/user/1000/bus,guid=1" yields
    // /run/user/1000/bus: a path ends at the next comma or semicolon, or with the value.
    for (auto at = value.find("path="); at != std::string::npos; at = value.find("path=", at)) {
      at += 5;
      paths.emplace_back(value.substr(at, value.find_first_of(",;", at) - at));
    }
  }
  return paths;
}

// The homes of the login users /etc/passwd lists, and root's.
std::vector<std::filesystem::path> login_homes() {
  std::vector<std::filesystem::path> homes;
  const std::unique_ptr<FILE, decltype(&std::fclose)> users(std::fopen("/etc/passwd", "re"),
                                                            std::fclose);
  if (!users) return homes;
  passwd entry{};
  passwd* read = nullptr;
  std::array<char, 4096> buffer{};
  while (::fgetpwent_r(users.get(), &entry, buffer.data(), buffer.size(), &read) == 0) {
    const bool login_user =
        entry.pw_uid == 0 || (entry.pw_uid >= kFirstLoginUser && entry.pw_uid != kNobody);
    // pw_dir points into the buffer, which the next read overwrites, so the home is copied.
    if (login_user && entry.pw_dir != nullptr) homes.emplace_back(entry.pw_dir);
  }
  return homes;
}

std::vector<std::filesystem::path> folders_to_empty(const std::filesystem::path& data_folder) {
  std::vector<std::filesystem::path> candidates{"/tmp", "/run", "/home", "/root", data_folder};
  // An unset variable gives an empty path, which the loop below drops.
  candidates.emplace_back(environment_text("HOME"));
  for (auto& home : login_homes()) candidates.push_back(std::move(home));
  for (const char* name : {"XDG_RUNTIME_DIR", "GNOME_KEYRING_CONTROL"}) {
    candidates.emplace_back(environment_text(name));
  }
  // The socket's folder is taken, since a tmpfs needs a folder to lie on.
  for (const auto& socket : session_socket_paths()) candidates.push_back(socket.parent_path());

  std::vector<std::filesystem::path> folders;
  for (const auto& candidate : candidates) {
    if (candidate.empty() || !candidate.is_absolute()) continue;
    auto folder = canonicalize_path(candidate);
    std::error_code error;
    // A tmpfs over "/" would hide the whole system, programs included. Missing folders are dropped
    // because bubblewrap could not create their mount points on the read-only root.
    if (!folder || *folder == "/" || !std::filesystem::is_directory(*folder, error)) continue;
    folders.push_back(std::move(*folder));
  }
  return folders;
}

// The outermost folders only: one inside another is emptied with it.
std::vector<std::filesystem::path> outermost(std::vector<std::filesystem::path> folders) {
  // Sorting puts a folder before those inside it, so comparing with the kept ones is enough.
  // /home, /home/ann and a second /home leave one /home.
  std::ranges::sort(folders);
  std::vector<std::filesystem::path> kept;
  for (auto& folder : folders) {
    if (!is_within_any(kept, folder)) kept.push_back(std::move(folder));
  }
  return kept;
}

// The folder `name` in the open folder `parent`, made when missing; never followed
// through a link.
Result<base::UniqueFd> enter_sandbox_folder(int parent, const char* name,
                                                const std::string& shown) {
  // EEXIST says only that the name is taken, perhaps by a link or a file; the open below settles
  // which.
  if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) return fail(io_error_text(errno));
  base::UniqueFd folder(
      ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() >= 0) return folder;
  if (errno == ELOOP || errno == ENOTDIR) {
    return fail("REPL sandbox folder " + shown +
                " must be a folder inside the workspace, not a link or a file.");
  }
  return fail(io_error_text(errno));
}

}  // namespace

ReplSandbox::ReplSandbox(std::filesystem::path workspace, const std::filesystem::path& data_folder)
    : workspace_(std::move(workspace)) {
  std::vector<std::filesystem::path> outside;
  std::vector<std::filesystem::path> inside;
  for (auto& folder : folders_to_empty(data_folder)) {
    // The workspace itself counts as outside: emptied after its bind, it would be hidden. For the
    // workspace /work/app, a data folder /work/app/data goes inside and /home outside.
    const bool below_workspace = folder != workspace_ && is_within(workspace_, folder);
    (below_workspace ? inside : outside).push_back(std::move(folder));
  }
  emptied_ = outermost(std::move(outside));
  emptied_in_workspace_ = outermost(std::move(inside));
}

bool ReplSandbox::shows(const std::filesystem::path& path) const {
  // Mirrors the mount order in `arguments`, where the last mount over a path decides: folders
  // emptied inside the workspace, then the workspace, then those emptied before it.
  const auto visible = [&](const std::filesystem::path& canonical) {
    if (is_within_any(emptied_in_workspace_, canonical)) return false;
    return is_within(workspace_, canonical) || !is_within_any(emptied_, canonical);
  };
  // Both where the name lies and, for a link, where it leads.
  std::error_code error;
  const auto folder = std::filesystem::weakly_canonical(path.parent_path(), error);
  const auto target = std::filesystem::weakly_canonical(path, error);
  return !error && visible(folder / path.filename()) && visible(target);
}

std::vector<std::string> ReplSandbox::arguments(const std::filesystem::path& sandbox_folder,
                                                std::vector<std::string> command) const {
  const std::string workspace = workspace_.string();
  // bubblewrap carries out its mounts in the order given and a later one covers an earlier one, so
  // the order of the steps below matters.
  std::vector<std::string> arguments{"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc"};
  const auto empty = [&](const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders)
      arguments.insert(arguments.end(), {"--tmpfs", folder.string()});
  };
  empty(emptied_);
  // Bound after the first tmpfs group, so a workspace below /home reappears; bound after the
  // second, it would uncover the folders emptied inside it.
  arguments.insert(arguments.end(), {"--bind", workspace, workspace});
  empty(emptied_in_workspace_);
  // Made read-only last, because bubblewrap may have to create the workspace's mount point inside
  // a fresh tmpfs. The remount changes only the named mount, not those below it.
  for (const auto* folders : {&emptied_, &emptied_in_workspace_}) {
    for (const auto& folder : *folders)
      arguments.insert(arguments.end(), {"--remount-ro", folder.string()});
  }
  // --clearenv has to come before the --setenv options, or it would undo them. --unshare-all takes
  // away the network as well, and "--" keeps the command from being read as options.
  arguments.insert(arguments.end(), {"--unshare-all", "--die-with-parent", "--new-session",
                                     "--clearenv", "--setenv", "PATH", std::string(kSandboxPath),
                                     "--setenv", "HOME", (sandbox_folder / "home").string(),
                                     "--setenv", "TMPDIR", (sandbox_folder / "tmp").string(),
                                     "--setenv", "LANG", "C.UTF-8", "--chdir", workspace, "--"});
  arguments.insert(arguments.end(), std::make_move_iterator(command.begin()),
                   std::make_move_iterator(command.end()));
  return arguments;
}

Result<std::filesystem::path> ReplSandbox::make_sandbox_folder() const {
  // Each level is made and opened relative to the descriptor of the one above, so a parent renamed
  // meanwhile does not redirect the next step.
  base::UniqueFd folder(::open(workspace_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return fail(io_error_text(errno));
  std::string shown;
  for (const char* name : {".mendrel", "repl-sandbox"}) {
    shown += shown.empty() ? name : std::string("/") + name;
    auto inner = enter_sandbox_folder(folder.get(), name, shown);
    if (!inner) return fail(inner.error());
    folder = std::move(*inner);
  }
  // These two are siblings inside repl-sandbox, so `folder` stays where it is.
  for (const char* name : {"home", "tmp"}) {
    auto inner = enter_sandbox_folder(folder.get(), name, shown + "/" + name);
    if (!inner) return fail(inner.error());
  }
  return workspace_ / ".mendrel" / "repl-sandbox";
}

}  // namespace mendrel::agent::tools

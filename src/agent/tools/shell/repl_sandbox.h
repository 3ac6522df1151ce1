// The REPL's bubblewrap sandbox: what the snippet may see of this machine and the
// folders it keeps in the workspace.
//
// The whole system is read-only. Emptied (a tmpfs over each): /tmp and /run, the user's
// home, /home, /root and every login user's home, the application's data folder, and
// the folders of the sockets the session names (XDG_RUNTIME_DIR, the keyring's, the SSH
// agent's, the buses'), wherever they lie. The workspace alone is shown again, writable,
// where it lies inside one of them; an emptied folder inside the workspace stays empty.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace mendrel::agent::tools {

class ReplSandbox {
 public:
  // `workspace` canonical; `data_folder` the application's data folder.
  ReplSandbox(std::filesystem::path workspace, const std::filesystem::path& data_folder);

  // Whether a program at this path can be seen (and run) inside the sandbox.
  bool shows(const std::filesystem::path& path) const;

  // bubblewrap's arguments that run `command` in the workspace with only PATH, LANG
  // and HOME and TMPDIR of the sandbox folder set.
  std::vector<std::string> arguments(const std::filesystem::path& sandbox_folder,
                                     std::vector<std::string> command) const;

  // {workspace}/.mendrel/repl-sandbox with "home" and "tmp" in it, made where missing.
  // Every level must be a real folder: a link or a file is refused, so nothing is made
  // outside the workspace.
  Result<std::filesystem::path> make_sandbox_folder() const;

 private:
  std::filesystem::path workspace_;
  std::vector<std::filesystem::path> emptied_;               // before the workspace is bound
  std::vector<std::filesystem::path> emptied_in_workspace_;  // after
};

}  // namespace mendrel::agent::tools

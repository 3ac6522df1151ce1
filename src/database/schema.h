// The tables of every subsystem in the SQLite file. Each script only creates what
// is missing, so running them at every start is safe.
#pragma once

#include <string_view>
#include <vector>

namespace mendrel {

// One script per subsystem: settings, workspaces, provenance, version history,
// remote sync.
std::vector<std::string_view> schema_scripts();

}  // namespace mendrel

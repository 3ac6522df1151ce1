// The name of a workspace folder's directory in the shadow tree: a slug of the
// folder's name, "-", and the start of its id.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mendrel::version_manager {

// NFKD, then every run of characters that are neither alphabetic nor numeric
// (the accents NFKD splits off included) becomes one "-" (none at either end);
// letter case stays. "workspace" when nothing is left: "Café Notes (2)" gives
// "Cafe-Notes-2".
std::string shadow_slug(std::string_view name);

// The name the slug is made from: the folder's name unless it is blank, else
// the last component of its path when that is UTF-8, else "workspace".
std::string slug_source_name(std::string_view name, std::string_view folder_path);

// The prefixes to try in turn: the slug with 8, 12 and then all hexadecimal
// digits of the id (its "-" removed).
std::vector<std::string> shadow_prefix_candidates(std::string_view slug,
                                                  std::string_view folder_id);

}  // namespace mendrel::version_manager

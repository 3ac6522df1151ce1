// The secret variables of the program's environment (names holding KEY, TOKEN, SECRET or
// PASSWORD, the rule every child follows) are taken out of the process environment at
// start-up and kept here, so that no process started later inherits them, WebKit's own
// web and network processes included, while the program still reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mendrel::base {

// Moves every secret variable out of the environment. Called once, first thing, before
// any thread starts; a later call moves the ones set since.
void withdraw_secret_variables();

// The variable as the program was started with it: from the environment, else as
// withdrawn; none when unset.
std::optional<std::string> environment_variable(std::string_view name);

}  // namespace mendrel::base

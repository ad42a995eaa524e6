#pragma once
// The command table of winmirl-cli (inside the tool): every command with
// --user, --agency and --month added to its options as they apply.
#include <string>
#include <vector>

#include "cli/Cli.h"

namespace wm::cli {

std::vector<RegisteredCommand>& Table();
const RegisteredCommand* FindCommand(const std::string& name);

}  // namespace wm::cli

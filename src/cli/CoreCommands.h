#pragma once
// The commands of a month's work (init-account, agencies, add-agency, post,
// compute, declare, check-declaration): the first of the command table.
#include <vector>

#include "cli/Cli.h"

namespace wm::cli {

std::vector<RegisteredCommand> CoreCommands();

}  // namespace wm::cli

#pragma once
// Runs the real citygame executable with arguments, as an operator would.
#include <string>

#include "support/RunCommand.h"

namespace apptest {

using Result = testsupport::CommandResult;

inline Result RunCitygame(const std::string& args) { return testsupport::RunCommand(std::string(CITYGAME_BIN) + " " + args); }

}  // namespace apptest

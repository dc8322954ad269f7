#pragma once
// The menu's Compile and Remove commands: the compilation run with its windows and
// messages, and the removal of the identity stamps from all tagged screens.
#include "compiler/compiler.h"

namespace vk::driver {

// What the session names for a run: the data files, the ANSI directory and the tagged
// screens.
compiler::RunInputs SessionRunInputs();

// Runs the compilation with its windows; in command-line mode the closing notice stays one
// second instead of waiting for a key.
void CompileCommand();
// After a Yes, takes the stamp off every tagged screen.
void RemoveCommand();

}  // namespace vk::driver

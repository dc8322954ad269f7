#pragma once
// The menu's Compile and Remove commands: the compilation run with its windows and
// messages, and the removal of the identity stamps from all tagged screens.

namespace vk::compiler {

// Runs the compilation with its windows; in command-line mode the closing notice stays one
// second instead of waiting for a key.
void CompileCommand();
// After a Yes, takes the stamp off every tagged screen.
void RemoveCommand();

}  // namespace vk::compiler

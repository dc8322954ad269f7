#pragma once
// The menu's Compile and Remove commands: the compilation run with its windows and
// messages, and the removal of the identity stamps from all tagged screens.
#include "compiler/compiler.h"
#include "session/session.h"

namespace vk::driver {

// What the session names for a run: the data files, the ANSI directory and the tagged
// screens.
compiler::RunInputs SessionRunInputs(const session::Session& session);

// Runs the compilation with its windows; in command-line mode the closing notice stays one
// second instead of waiting for a key. heldLock: the caller's lock on the same data files,
// which the run shares.
void CompileCommand(const session::Session& session,
                    const compiler::DataFilesLock* heldLock = nullptr);
// After a Yes, takes the stamp off every tagged screen.
void RemoveCommand(const session::Session& session);

}  // namespace vk::driver

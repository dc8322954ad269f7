#pragma once
// The program: start-up, the choice of mode, the command-line run and the farewell.
#include <string>
#include <vector>

#include "base/program_end.h"
#include "dosfs/io_error.h"
#include "session/session.h"

namespace vk::driver {

// Runs the program for these parameters (without the program name) and gives back how it
// ended: the farewell, a fatal stop, a runtime error or a signal.
ProgramEnd RunProgram(const std::vector<std::string>& parameters);

// The runtime-error end for a file operation that failed untested: "Runtime error N at
// <operation> <name> (<path>: <cause>)." with exit code N.
ProgramEnd RuntimeError(const dosfs::IoError& error);

// Whether these parameters start an unattended command-line run (exactly three).
bool IsCommandLineRun(const std::vector<std::string>& parameters);

// Reads the list file named ListFileName into file table entries 1 to n.
void ReadListFile(session::Session& session);

// Clears the page and says goodbye on row 1: the orderly end, exit code 0.
ProgramEnd Farewell();

inline constexpr const char* kFarewell = "Thanks For Using Vurnakel !!!";
inline constexpr const char* kCannotOpenList = "Fatal Error - Can Not Open List File !!!";

}  // namespace vk::driver

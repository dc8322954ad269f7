#pragma once
// The program: start-up, the choice of mode, the command-line run and the farewell.
#include <string>
#include <vector>

#include "session/session.h"

namespace vk::driver {

// Runs the program for these parameters (without the program name). Never returns: every
// end is thrown as ProgramEnd.
[[noreturn]] void RunProgram(const std::vector<std::string>& parameters);

// Whether these parameters start an unattended command-line run (exactly three).
bool IsCommandLineRun(const std::vector<std::string>& parameters);

// Reads the list file named ListFileName into file table entries 1 to n.
void ReadListFile(session::Session& session);

// Clears the page, says goodbye on row 1 and ends the program with exit code 0.
[[noreturn]] void Farewell();

inline constexpr const char* kFarewell = "Thanks For Using Vurnakel !!!";
inline constexpr const char* kCannotOpenList = "Fatal Error - Can Not Open List File !!!";

}  // namespace vk::driver

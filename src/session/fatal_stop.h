#pragma once
// The fatal stop: the end of the program with a message on a cleared screen.
#include <string_view>

#include "dosfs/io_error.h"

namespace vk::session {

// Clears the screen, shows the message on row 1 in light grey on black and ends the
// program (exit code 0, or the one given). Never returns.
[[noreturn]] void FatalStop(std::string_view message, int exitCode = 0);
// The same for a failure the message names in fixed words: the log gets what failed, the
// path on disk and the cause in a line of its own first (IoError::LogLine).
[[noreturn]] void FatalStop(std::string_view message, const dosfs::IoError& why);

}  // namespace vk::session

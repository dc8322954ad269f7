#pragma once
// The fatal stop: the end of the program with a message on a cleared screen.
#include <string_view>

namespace vk::session {

// Clears the screen, shows the message on row 1 in light grey on black and ends the
// program (exit code 0, or the one given). Never returns.
[[noreturn]] void FatalStop(std::string_view message, int exitCode = 0);

}  // namespace vk::session

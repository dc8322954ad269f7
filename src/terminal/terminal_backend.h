#pragma once
// The back-end for a terminal (ncursesw): the page with code page 437 glyphs and DOS
// colours, keys decoded into character and scan codes, and the terminal given back as it
// was found, also when a signal ends the program.
#include <memory>

#include "screen/screen.h"

namespace vk::terminal {

// Takes over standard input and output, which must be a terminal; nullptr when it cannot
// be set up for full-screen use (unknown or too simple a terminal type).
std::unique_ptr<screen::Backend> MakeTerminalBackend();

}  // namespace vk::terminal

#pragma once
// The back-end for a terminal (ncursesw): the page with code page 437 glyphs and DOS
// colours, keys decoded into character and scan codes, and the terminal given back as it
// was found, also when a signal ends the program.
#include <memory>
#include <string>
#include <string_view>

#include "screen/screen.h"

namespace vk::terminal {

// Takes over standard input and output, which must be a terminal; nullptr when it cannot
// be set up for full-screen use (unknown or too simple a terminal type), in which case
// the terminal is left untouched.
//
// unattended: nobody is expected to act (a command-line run). A terminal smaller than the
// page then shows as much of the page as fits, and nothing waits for it to be enlarged;
// otherwise a notice asks for a larger terminal and the program waits.
//
// The lines of the log (notices for standard error, reports for standard output) are held
// while the terminal shows the page and written after it is given back, through forLog
// when given: a run by hand ends with the same lines as one nobody watches.
using LogText = std::string (*)(std::string_view line);
std::unique_ptr<screen::Backend> MakeTerminalBackend(bool unattended = false,
                                                     LogText forLog = nullptr);

}  // namespace vk::terminal

#pragma once
// Whether the terminal named by TERM can show a page at all, asked of its terminfo entry
// without writing to the terminal or changing its modes.

namespace vk::terminal {

// True when the type is known and can address the cursor; "dumb", an unknown type and no
// TERM at all cannot.
bool TerminalCanShowPages(int outputFd);

}  // namespace vk::terminal

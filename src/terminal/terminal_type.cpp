#include "terminal/terminal_type.h"

// <term.h> names every capability as a macro (lines, columns, bell...): read only here.
#include <curses.h>
#include <term.h>

namespace vk::terminal {

bool TerminalCanShowPages(int outputFd) {
  int status = 0;
  if (setupterm(nullptr, outputFd, &status) != OK) return false;
  const char* address = tigetstr("cup");
  bool addressable = address != nullptr && address != reinterpret_cast<const char*>(-1);
  del_curterm(cur_term);
  return addressable;
}

}  // namespace vk::terminal

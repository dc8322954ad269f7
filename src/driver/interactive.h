#pragma once
// The interactive mode: the main menu bar in its loop, and Help.
#include "base/program_end.h"
#include "session/session.h"

namespace vk::driver {

// Runs the menu on the session until Quit or Esc, then closes the compiler window and says
// goodbye (the end it gives back).
ProgramEnd InteractiveMode(session::Session& session);
void HelpCommand();

}  // namespace vk::driver

#pragma once
// The interactive mode: the main menu bar in its loop, and Help.

namespace vk::driver {

// Runs the menu until Quit or Esc, then closes the compiler window and says goodbye.
[[noreturn]] void InteractiveMode();
void HelpCommand();

}  // namespace vk::driver

#pragma once
// What the user sees between start and mode: the title page, the main frame and the
// compiler window in which the menu bar runs.

namespace vk::driver {

// Colours, title page (one second in command-line mode, else until a key), main frame and
// the "[ VURNAKEL ]" window.
void ScreenSetUp(bool commandLineMode);
// The main frame over rows 1 to 24, bright white on black; the caller sets the whole-page
// window first.
void DrawMainFrame();
// Closes the compiler window; the main frame is back.
void CloseMainWindow();

}  // namespace vk::driver

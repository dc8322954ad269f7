#pragma once
// The ANSI interpreter: draws a screen file byte by byte onto the text page. Its state
// lives for the whole program and carries over from one file to the next.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vk::ansi {

// Start values of the interpreter (once, at program start).
void ResetInterpreter();
// Before the first byte of each file: a blanked character does not reach into a new file.
void StartFile();
void FeedByte(std::uint8_t b);
// Clears the current window, then draws the named file whole. False when the file cannot
// be opened for reading and writing; the interpreter is then unchanged.
bool RenderFile(std::string_view dosName);
// The same for a file's content already in memory.
void RenderBytes(std::span<const std::uint8_t> content);

// An erase of the whole screen (ESC[2J) was met since the caller last cleared this.
bool ScreenCleared();
void SetScreenCleared(bool on);
// Whether ESC[2J also clears the page (off in this program).
void SetClearOnErase(bool on);

// A copy of the state, for tests and checks.
struct State {
  std::string pendingSequence;
  int foreground, background;
  bool bold, blink, reverse, coloursDirty;
  int savedRow, savedColumn;
  bool blankNext, screenCleared, clearOnErase;
};
State Snapshot();

}  // namespace vk::ansi

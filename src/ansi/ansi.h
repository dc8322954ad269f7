#pragma once
// The ANSI interpreter: draws a screen file byte by byte onto the text page. Its state
// lives for the whole program and carries over from one file to the next; a
// ScopedInterpreter lends a second one.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "dosfs/file.h"

namespace vk::ansi {

// Start values of the whole interpreter: no sequence pending, light grey on black, no
// position saved, no blank pending, ScreenCleared and the clear on erase off (once, at
// program start).
void ResetInterpreter();
// Before the first byte of each file: a blanked character does not reach into a new file.
void StartFile();
void FeedByte(std::uint8_t b);
// Files are read and drawn in pieces of this size.
constexpr std::size_t kRenderPiece = 64 * 1024;
// Clears the current window, then draws the named file whole. False when the file cannot
// be opened for reading and writing; the interpreter is then unchanged, and refused (when
// given) says why.
bool RenderFile(std::string_view dosName, dosfs::Refusal* refused = nullptr);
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

// Everything the interpreter carries from one byte to the next.
struct InterpreterState;

// A fresh interpreter with the start values, for drawing apart from the program's (on a
// screen::ScopedPage, say): while it lives, every call above acts on it; at its end the
// interpreter before it is back as it was. Scopes nest.
class ScopedInterpreter {
 public:
  ScopedInterpreter();
  ~ScopedInterpreter();
  ScopedInterpreter(const ScopedInterpreter&) = delete;
  ScopedInterpreter& operator=(const ScopedInterpreter&) = delete;

 private:
  std::unique_ptr<InterpreterState> outer_;
};

// The interpreter's state and the text attribute as they are now, to draw a file again as
// if it had not been drawn (its content changed while it was read).
class DrawingMark {
 public:
  DrawingMark();
  ~DrawingMark();
  DrawingMark(const DrawingMark&) = delete;
  DrawingMark& operator=(const DrawingMark&) = delete;
  void Restore() const;

 private:
  std::unique_ptr<InterpreterState> saved_;
  std::uint8_t attr_;
};

}  // namespace vk::ansi

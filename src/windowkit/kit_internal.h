#pragma once
// Shared between the kit's own sources; not part of its interface.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "screen/screen.h"
#include "windowkit/windowkit.h"

namespace vk::windowkit::detail {

// A caller broke a limit of the kit: fail before anything is touched.
inline void Require(bool holds, const char* what) {
  if (!holds) throw std::logic_error(std::string("windowkit: ") + what);
}

// count copies of ch at the cursor (none for a count below 1).
inline void WriteRun(std::uint8_t ch, int count) {
  for (int i = 0; i < count; ++i) screen::Write(ch);
}

// The kit's state beside the program's one page, with its start values: what the kit's
// verbs carry from one call to the next.
struct State {
  // Buffer n (1-based) holds the n-th page saved; buffers above saveDepth are free.
  std::array<screen::ScreenImage, kSaveBuffers> saveBuffers{};
  int saveDepth = 0;
  // One cursor position for the whole stack: the one read by the latest PushScreen.
  int savedCursorX = 1;
  int savedCursorY = 1;
  ColourScheme colours = kDefaultColours;
  // The line editor's Ins setting, kept from one EditLine to the next.
  bool insertMode = true;
  // The last visible shape HideCursor saw; ShowCursor gives it back.
  std::uint16_t savedCursorShape = screen::kNormalCursor;
};
State& Kit();

}  // namespace vk::windowkit::detail

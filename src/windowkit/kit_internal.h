#pragma once
// Shared between the kit's own sources; not part of its interface.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "screen/screen.h"

namespace vk::windowkit::detail {

// A caller broke a limit of the kit: fail before anything is touched.
inline void Require(bool holds, const char* what) {
  if (!holds) throw std::logic_error(std::string("windowkit: ") + what);
}

// count copies of ch at the cursor (none for a count below 1).
inline void WriteRun(std::uint8_t ch, int count) {
  for (int i = 0; i < count; ++i) screen::Write(ch);
}

// Start values of the line editor's flags and the remembered cursor shape.
void ResetEditorState();

}  // namespace vk::windowkit::detail

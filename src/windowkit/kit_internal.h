#pragma once
// Shared between the kit's own sources; not part of its interface.
#include <stdexcept>
#include <string>

namespace windowkit::detail {

// A caller broke a limit of the kit: fail before anything is touched.
inline void Require(bool holds, const char* what) {
  if (!holds) throw std::logic_error(std::string("windowkit: ") + what);
}

// Start values of the line editor's flags and the remembered cursor shape.
void ResetEditorState();

}  // namespace windowkit::detail

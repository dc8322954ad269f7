#pragma once
// Shared between the module's own sources; not part of its interface.

namespace vk::selection::detail {

// Start values of the tag screen's state.
void ResetTagState();

}  // namespace vk::selection::detail

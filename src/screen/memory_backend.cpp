/*
 * Feeds scripted batches to key waits and polls, recording the page at waits that find nothing
 * typed ahead.
 */
#include "screen/memory_backend.h"

#include "screen/keys.h"

namespace vk::screen {

Keystroke MemoryBackend::WaitKey() {
  waitTimes_.push_back(clockMs_);
  // Tested before the refill below, which would hide that the program really waited.
  if (arrived_.empty()) shown_.push_back(presented_);
  // Loops because a batch may be empty.
  while (arrived_.empty() && !batches_.empty()) {
    for (const Keystroke& k : batches_.front()) arrived_.push_back(k);
    batches_.pop_front();
  }
  if (arrived_.empty()) {
    ++waitsPastScript_;
    return stroke::kEsc;
  }
  Keystroke k = arrived_.front();
  arrived_.pop_front();
  return k;
}

bool MemoryBackend::PollKey(Keystroke& key) {
  if (arrived_.empty()) return false;
  key = arrived_.front();
  arrived_.pop_front();
  return true;
}

}  // namespace vk::screen

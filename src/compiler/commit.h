#pragma once
// How a run commits its work: which screen changes are flushed together, in which order
// they are checked and renamed, and when the pair goes in. The file layer gives the
// primitives (screens opened beneath their directory, temporaries, flushes, renames,
// leases); the order is decided here.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "dosfs/screens.h"

namespace vk::compiler {

// Why a batch left a screen as it was: the screen, and the reason in a few words.
using PassedOver = std::function<void(const dosfs::Screen& screen, std::string_view reason)>;

// Changes to screens that are flushed together. A killed or failed run leaves every screen
// as it was or as changed, whole.
class ScreenBatch {
 public:
  // A batch holds at most this many screens or temporaries of this many bytes.
  static constexpr std::size_t kMaxScreens = 64;
  static constexpr std::uint64_t kMaxBytes = 4u << 20;

  // A screen with a replacement written, or changed in place through its own descriptor.
  void Add(dosfs::Screen&& screen);
  // Whether the batch holds this file already (by another name, or listed twice).
  bool Holds(const dosfs::Screen& screen) const;
  bool Full() const;
  // Flushes every file of the batch together, puts each replacement in place and empties
  // the batch. A screen that cannot be replaced safely (kept open by another process,
  // changed or swapped since it was read) stays as it was and goes to passedOver.
  void Commit(const PassedOver& passedOver);
  // Flushes, once each, the directories where replacements were put in place.
  void SyncDirectories();

 private:
  void PutInPlace(dosfs::Screen& screen, const PassedOver& passedOver);
  std::vector<dosfs::Screen> screens_;
  std::vector<std::shared_ptr<dosfs::DirHandle>> touched_;
  std::uint64_t bytes_ = 0;
};

}  // namespace vk::compiler

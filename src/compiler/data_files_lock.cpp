#include <memory>
#include <string>

#include "compiler/compiler.h"
#include "screen/screen.h"

namespace vk::compiler {

DataFilesLock::DataFilesLock(std::string_view dataFilesName, const DataFilesLock* sharing,
                             const std::function<void()>& onWaiting) {
  std::string name(dataFilesName);
  const dosfs::PairPlace place = dosfs::PlaceOfPair(name);
  // The lock is the directory's: a caller's holder on the same directory is this one.
  if (sharing != nullptr && sharing->held_ && place.error == 0 &&
      sharing->held_->dir == place.dir) {
    held_ = sharing->held_;
    return;
  }
  auto held = std::make_shared<Held>();
  // Each pause is a wait of the screen, where the back-end answers an end signal.
  bool waiting = false;
  result_ = held->lock.TakeFor(name, [&] {
    if (!waiting && onWaiting) onWaiting();
    waiting = true;
    screen::Delay(1);
  });
  if (result_ == dosfs::LockResult::Unavailable)
    // The lock is the directory's: what is in the way is in the way of the data file.
    why_ = dosfs::Explain(held->lock.Error(), "locking", name + ".vkd", dosfs::Intent::Create);
  if (result_ != dosfs::LockResult::Held) return;
  // Under the lock, before anything else: a commit an earlier run was stopped in is
  // finished (its record names a pair whose screens were all flushed).
  if (place.error == 0) {
    int e = dosfs::RollForwardPair(place.dir, place.recordName);
    // And a screen an earlier run was rewriting in place is finished from its copy.
    if (e == 0) e = dosfs::FinishRecoveryCopies(place.dir);
    if (e != 0)
      dosfs::EndWithError(dosfs::WriteErrorOf(e), "renaming", name + ".vkd", place.dir, e);
  }
  held->dir = place.dir;
  held_ = std::move(held);
}

bool DataFilesLock::Covers(const dosfs::DirHandle& dir) const {
  return held_ && held_->lock.Covers(dir.fd);
}

DataFilesLock::~DataFilesLock() {
  Release();
}

void DataFilesLock::Release() {
  held_.reset();
}

}  // namespace vk::compiler

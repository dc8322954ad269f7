#include <memory>
#include <string>

#include "compiler/compiler.h"
#include "screen/screen.h"

namespace vk::compiler {

DataFilesLock::DataFilesLock(std::string_view dataFilesName, const DataFilesLock* sharing,
                             const std::function<void()>& onWaiting) {
  std::string name(dataFilesName);
  if (sharing != nullptr && sharing->held_ && sharing->held_->name == name) {
    held_ = sharing->held_;
    return;
  }
  auto held = std::make_shared<Held>();
  // Each pause is a wait of the screen, where the back-end answers an end signal.
  bool waiting = false;
  result_ = held->lock.TakeHidden(name, [&] {
    if (!waiting && onWaiting) onWaiting();
    waiting = true;
    screen::Delay(1);
  });
  if (result_ == dosfs::LockResult::Unavailable)
    why_ = dosfs::Explain(held->lock.Error(), "locking", dosfs::HiddenLockName(name),
                          dosfs::Intent::Lock);
  if (result_ != dosfs::LockResult::Held) return;
  held->name = std::move(name);
  held_ = std::move(held);
}

DataFilesLock::~DataFilesLock() {
  Release();
}

void DataFilesLock::Release() {
  held_.reset();
}

}  // namespace vk::compiler

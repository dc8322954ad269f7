#include <string>

#include "compiler/compiler.h"
#include "screen/screen.h"

namespace vk::compiler {
namespace {

// The lock of this program, shared by the holders that overlap in it (command-line mode
// takes it before the list is read, and the run inside takes it again).
struct State {
  dosfs::FileLock lock;
  std::string name;
  int holders = 0;
};
State state;

}  // namespace

DataFilesLock::DataFilesLock(std::string_view dataFilesName) {
  std::string name = std::string(dataFilesName) + ".lck";
  if (state.holders > 0 && state.name == name) {
    ++state.holders;
    counted_ = true;
    return;
  }
  // Each pause is a wait of the screen, where the back-end answers an end signal.
  result_ = state.lock.Take(name, [] { screen::Delay(1); });
  if (result_ != dosfs::LockResult::Held) return;
  state.name = name;
  state.holders = 1;
  counted_ = true;
}

DataFilesLock::~DataFilesLock() {
  Release();
}

void DataFilesLock::Release() {
  if (!counted_) return;
  counted_ = false;
  if (--state.holders == 0) state.lock.Release();
}

}  // namespace vk::compiler

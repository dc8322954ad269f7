#include "support/reset.h"

#include <memory>

#include "ansi/ansi.h"
#include "dosfs/dosfs.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "selection/selection.h"
#include "session/session.h"
#include "windowkit/windowkit.h"

namespace vk::testing_support {

screen::MemoryBackend& UseMemoryScreen(const std::vector<std::string>& batches) {
  auto backend = std::make_unique<screen::MemoryBackend>();
  for (const std::string& b : batches) backend->AddBatch(screen::ParseKeys(b));
  screen::MemoryBackend& ref = *backend;
  screen::UseBackend(std::move(backend));
  return ref;
}

screen::MemoryBackend& ResetModules(const std::vector<std::string>& batches) {
  screen::MemoryBackend& ref = UseMemoryScreen(batches);
  ansi::ResetInterpreter();
  windowkit::ResetWindowKit();
  selection::ResetSelection();
  session::Current() = {};
  dosfs::ClearFailure();
  return ref;
}

}  // namespace vk::testing_support

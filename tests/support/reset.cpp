/*
 * Installs a new in-memory screen, then resets the interpreter, the window kit and the file layer,
 * and hands back the back-end for inspection.
 */
#include "support/reset.h"

#include "ansi/ansi.h"
#include "dosfs/dosfs.h"
#include "screen/screen.h"
#include "windowkit/windowkit.h"

namespace vk::testing_support {

screen::MemoryBackend& ResetModules(const std::vector<std::string>& batches) {
  screen::MemoryBackend& ref = UseMemoryScreen(batches);
  ansi::ResetInterpreter();
  windowkit::ResetWindowKit();
  dosfs::ResetFileLayer();
  return ref;
}

}  // namespace vk::testing_support

#pragma once
// Every module back to its start values, as a fresh process has them, for tests that run
// one after another in one process.
#include <string>
#include <vector>

#include "screen/memory_backend.h"
#include "support/support.h"

namespace vk::testing_support {

// UseMemoryScreen, and the interpreter, the window kit and the file layer at their start
// values (no file operation set to fail or counted, names as bytes).
screen::MemoryBackend& ResetModules(const std::vector<std::string>& batches = {});

}  // namespace vk::testing_support

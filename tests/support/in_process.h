#pragma once
// The whole program run in-process on the in-memory back-end, for the tests of the driver
// and of whole runs; this part links every module.
#include <string>
#include <vector>

#include "base/program_end.h"
#include "screen/memory_backend.h"

namespace vk::testing_support {

struct SessionResult {
  int exitCode = -1;
  std::vector<std::string> lines;
  EndStream stream = EndStream::Out;
  screen::MemoryBackend* backend = nullptr;  // valid until the next session
};
// Runs the program in-process; each batch is a string of key names (screen::ParseKeys).
SessionResult RunSession(const std::vector<std::string>& parameters,
                         const std::vector<std::string>& batches = {});

}  // namespace vk::testing_support

/*
 * Runs the driver once on a fresh in-memory screen and copies how it ended into one result.
 */
#include "support/in_process.h"

#include "driver/driver.h"
#include "support/support.h"

namespace vk::testing_support {

SessionResult RunSession(const std::vector<std::string>& parameters,
                         const std::vector<std::string>& batches) {
  SessionResult result;
  // Installed before the run, which takes its keys from here.
  result.backend = &UseMemoryScreen(batches);
  const ProgramEnd end = driver::RunProgram(parameters);
  result.exitCode = end.exitCode;
  result.lines = end.lines;
  result.stream = end.stream;
  return result;
}

}  // namespace vk::testing_support

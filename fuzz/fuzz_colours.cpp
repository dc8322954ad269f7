// libFuzzer target: robust::ColourBlockProperty on every input.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "robustness/properties.h"

using namespace vk;

// The configuration file is looked for in the current directory.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return ::chdir(robust::ScratchDir().c_str()) == 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string problem = robust::ColourBlockProperty(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "property broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}

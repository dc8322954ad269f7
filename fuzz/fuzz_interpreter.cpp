// libFuzzer target: robust::InterpreterProperty on every input.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "robustness/properties.h"

using namespace vk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string problem = robust::InterpreterProperty(data, size);
  // An empty string means the property held; anything else must end in abort, which libFuzzer
  // records as a crash, keeping the input.
  if (!problem.empty()) {
    std::fprintf(stderr, "property broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}

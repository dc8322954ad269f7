// libFuzzer target: vkview lint on any screen content. Every finding lies within the file
// and says what it found.
#include <cstdio>
#include <cstdlib>
#include <span>

#include "lint/lint.h"

using namespace vk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  for (const lint::Finding& f : lint::LintScreen(std::span<const std::uint8_t>(bytes, size))) {
    if (f.text.empty() || (size > 0 && f.offset >= size) || (size == 0 && f.offset != 0)) {
      std::fprintf(stderr, "property broken: finding at %zu of %zu: %s\n", f.offset, size,
                   f.text.c_str());
      std::abort();
    }
  }
  return 0;
}

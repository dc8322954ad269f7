// libFuzzer target: vkview lint on any screen content. Every finding lies within the file
// and says what it found. The DOS line ends of crlf leave no bare line feed, add exactly
// one byte for each, and a second pass adds nothing.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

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
  std::size_t added = 0;
  const std::vector<std::uint8_t> fixed =
      lint::WithDosLineEnds(std::span<const std::uint8_t>(bytes, size), added);
  std::size_t again = 0;
  lint::WithDosLineEnds(fixed, again);
  if (fixed.size() != size + added || !lint::LineFeedsWithoutCr(fixed).empty() || again != 0) {
    std::fprintf(stderr, "property broken: %zu bytes gave %zu with %zu added, %zu left\n", size,
                 fixed.size(), added, again);
    std::abort();
  }
  return 0;
}

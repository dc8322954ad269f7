// libFuzzer target: a console font file, plain or gzip-compressed, as vkview takes one with
// --font. It is refused with a reason or read; never read past its bytes, never inflated
// past the bound.
#include <cstdio>
#include <cstdlib>

#include "picture/picture.h"

using namespace vk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  picture::Font font;
  const std::string problem = picture::ParseFont(picture::Bytes(bytes, bytes + size), font);
  (void)problem;
  return 0;
}

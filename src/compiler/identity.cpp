#include "compiler.h"

namespace compiler {
namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x77073096u && kCrcTable[255] == 0x2D02EF8Du);

constexpr std::uint32_t kIdStart = 0xAA10;

}  // namespace

std::uint32_t ComputeScreenId(const Plane& chars, const Plane& attrs) {
  std::uint32_t r = kIdStart;
  for (int k = 0; k < kPlaneBytes; ++k) {
    r = kCrcTable[(r ^ chars[k]) & 0xFF] ^ (r >> 8);
    r = kCrcTable[(r ^ attrs[k]) & 0xFF] ^ (r >> 8);
  }
  return r;
}

void PackPlane(const Plane& plane, PackedPlane& out) {
  int length = 0;
  int at = 0;
  while (at < kPlaneBytes) {
    std::uint8_t v = plane[at];
    int run = 1;
    while (run < 252 && at + run < kPlaneBytes && plane[at + run] == v) ++run;
    if (run >= 3 || v == 0xFF) {
      out.bytes[length++] = 0xFF;
      out.bytes[length++] = v;
      out.bytes[length++] = static_cast<std::uint8_t>(run);
      at += run;
    } else {
      out.bytes[length++] = v;
      ++at;
    }
  }
  out.length = static_cast<std::uint16_t>(length);
}

}  // namespace compiler

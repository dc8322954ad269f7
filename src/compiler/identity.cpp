/*
 * Derives a 32-bit id from a screen's characters and attributes, and run-length packs a single
 * plane of it; the id depends on the interleaved order, character then attribute.
 */
#include "base/crc32.h"
#include "compiler/compiler.h"

namespace vk::compiler {
namespace {

constexpr std::uint32_t kIdStart = 0xAA10;

}  // namespace

std::uint32_t ComputeScreenId(const Plane& chars, const Plane& attrs) {
  std::uint32_t r = kIdStart;
  for (int k = 0; k < kPlaneBytes; ++k) {
    r = crc32::Update(r, chars[k]);
    r = crc32::Update(r, attrs[k]);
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
    // A literal 0xFF is escaped even alone, since 0xFF introduces a run: five 0x20 bytes become FF
    // 20 05, one 0xFF becomes FF FF 01.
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

}  // namespace vk::compiler

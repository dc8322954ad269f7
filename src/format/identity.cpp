#include <array>

#include "base/crc32.h"
#include "format/format.h"

namespace vk::format {
namespace {

constexpr std::uint32_t kIdStart = 0xAA10;  // the register's start for a page

// The CRC register's tables for eight bytes at once: kSlices[k][n] is byte n run through
// the register and followed by k zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeSlices() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  t[0] = crc32::kTable;
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
  return t;
}
constexpr std::array<std::array<std::uint32_t, 256>, 8> kSlices = MakeSlices();

// Four bytes of a plane, the first lowest, each moved to an even byte of the result.
std::uint64_t Spread(const std::uint8_t* p) {
  return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 16 | std::uint64_t{p[2]} << 32 |
         std::uint64_t{p[3]} << 48;
}

}  // namespace

std::uint32_t ComputeScreenId(const Plane& chars, const Plane& attrs) {
  static_assert(kPlaneBytes % 4 == 0);
  std::uint32_t r = kIdStart;
  // The page goes through the register as character, attribute, character...: four cells
  // are eight bytes of that stream, taken at one step.
  for (std::size_t k = 0; k < chars.size(); k += 4) {
    const std::uint64_t w = Spread(&chars[k]) | Spread(&attrs[k]) << 8;
    const std::uint32_t lo = r ^ static_cast<std::uint32_t>(w),
                        hi = static_cast<std::uint32_t>(w >> 32);
    r = kSlices[7][lo & 0xFF] ^ kSlices[6][(lo >> 8) & 0xFF] ^ kSlices[5][(lo >> 16) & 0xFF] ^
        kSlices[4][lo >> 24] ^ kSlices[3][hi & 0xFF] ^ kSlices[2][(hi >> 8) & 0xFF] ^
        kSlices[1][(hi >> 16) & 0xFF] ^ kSlices[0][hi >> 24];
  }
  return r;
}

}  // namespace vk::format

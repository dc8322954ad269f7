#pragma once
// The table of the reflected CRC-32 (polynomial 0xEDB88320), built at compile time; page
// identities and the title image checksum both run on it.
#include <array>
#include <cstdint>

namespace vk::crc32 {

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

inline constexpr std::array<std::uint32_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0x77073096u && kTable[255] == 0x2D02EF8Du);

// One byte into the register.
constexpr std::uint32_t Update(std::uint32_t r, std::uint8_t b) {
  return kTable[(r ^ b) & 0xFF] ^ (r >> 8);
}

}  // namespace vk::crc32

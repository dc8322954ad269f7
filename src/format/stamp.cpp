/*
 * Carries a 32-bit id in five bytes, 7+7+7+7+4 bits from the highest down, and puts it together
 * again. The set top bit keeps these bytes at 0x80 or above, so none can be a control code such as
 * the backspace.
 */
#include "format/format.h"

namespace vk::format {
namespace {

constexpr std::uint8_t kBackspace = 0x08;

}  // namespace

std::array<std::uint8_t, kStampBytes> BuildStamp(std::uint32_t id) {
  // For id 0x12345678 the code bytes are 89, 8D, 8A, E7 and 88.
  return {static_cast<std::uint8_t>(0x80 | (id >> 25)),
          kBackspace,
          static_cast<std::uint8_t>(0x80 | ((id >> 18) & 0x7F)),
          kBackspace,
          static_cast<std::uint8_t>(0x80 | ((id >> 11) & 0x7F)),
          kBackspace,
          static_cast<std::uint8_t>(0x80 | ((id >> 4) & 0x7F)),
          kBackspace,
          static_cast<std::uint8_t>(0x80 | (id & 0x0F)),
          kBackspace,
          0x20,
          kBackspace};
}

bool PassesStampTest(std::span<const std::uint8_t> start) {
  if (start.size() < kStampBytes) return false;
  for (int i = 1; i < kStampBytes; i += 2)
    if (start[i] != kBackspace) return false;
  return true;
}

std::uint32_t StampedId(std::span<const std::uint8_t> s) {
  // Tests nothing itself and reads up to s[8], so PassesStampTest should come first.
  return (std::uint32_t{s[0] & 0x7Fu} << 25) | (std::uint32_t{s[2] & 0x7Fu} << 18) |
         (std::uint32_t{s[4] & 0x7Fu} << 11) | (std::uint32_t{s[6] & 0x7Fu} << 4) | (s[8] & 0x0Fu);
}

}  // namespace vk::format

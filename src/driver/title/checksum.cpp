/*
 * Runs the bytes in order through the shared CRC register step; an empty span gives 0.
 */
#include "base/crc32.h"
#include "driver/title_image.h"

namespace vk::driver {

std::uint32_t TitleChecksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) crc = crc32::Update(crc, b);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace vk::driver

#include "crc32.h"
#include "title_image.h"

namespace driver {

std::uint32_t TitleChecksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) crc = crc32::Update(crc, b);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace driver

/*
 * Copies the built-in page out and checks the copy, so the caller's array is filled even when the
 * result is false.
 */
#include "driver/title_image.h"

namespace vk::driver {

bool CopyTitleScreen(std::array<std::uint8_t, 4000>& page) {
  const volatile std::uint8_t* image = kTitleScreen.data();
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = image[i];
  return TitleChecksum(page) == kTitleChecksum;
}

bool TitleScreenIntact() {
  std::array<std::uint8_t, 4000> page;
  return CopyTitleScreen(page);
}

}  // namespace vk::driver

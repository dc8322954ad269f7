#include "driver/title_image.h"

namespace vk::driver {

bool TitleScreenIntact() {
  return TitleChecksum(kTitleScreen) == kTitleChecksum;
}

}  // namespace vk::driver

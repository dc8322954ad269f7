#include "title_image.h"

namespace driver {

bool TitleScreenIntact() {
  return TitleChecksum(kTitleScreen) == kTitleChecksum;
}

}  // namespace driver

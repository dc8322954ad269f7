#include "base/crc32.h"
#include "format/format.h"

namespace vk::format {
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

}  // namespace vk::format

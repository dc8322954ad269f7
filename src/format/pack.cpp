/*
 * Splits a page into planes and joins them again, and packs a plane into plain bytes and
 * three-byte run items that UnpackPlane expands. Unpacking checks an item before writing it, so
 * its result gives the place where the faulty one starts, which DescribeFault puts into words.
 */
#include <algorithm>

#include "format/format.h"

namespace vk::format {

void SplitPage(const PageBytes& page, Plane& chars, Plane& attrs) {
  for (int k = 0; k < kPlaneBytes; ++k) {
    chars[k] = page[2 * k];
    attrs[k] = page[2 * k + 1];
  }
}

PageBytes JoinPlanes(const Plane& chars, const Plane& attrs) {
  PageBytes page;
  for (int k = 0; k < kPlaneBytes; ++k) {
    page[2 * k] = chars[k];
    page[2 * k + 1] = attrs[k];
  }
  return page;
}

void PackPlane(const Plane& plane, PackedPlane& out) {
  int length = 0;
  int at = 0;
  while (at < kPlaneBytes) {
    std::uint8_t v = plane[at];
    // The count stops at 252, so 2000 equal bytes become seven items of 252 and one of 236.
    int run = 1;
    while (run < kMaxCount && at + run < kPlaneBytes && plane[at + run] == v) ++run;
    // Two equal bytes are shorter left plain than as an item of three. A plain 0xFF would read as
    // the start of an item, so even a single one is written as FF FF 01.
    if (run >= 3 || v == 0xFF) {
      out.bytes[length++] = 0xFF;
      out.bytes[length++] = v;
      out.bytes[length++] = static_cast<std::uint8_t>(run);
      at += run;
    } else {
      // Of a pair only the first byte is written here; the second is looked at afresh on the next
      // turn.
      out.bytes[length++] = v;
      ++at;
    }
  }
  out.length = static_cast<std::uint16_t>(length);
}

PlaneResult UnpackPlane(std::span<const std::uint8_t> packed, Plane& out) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  int n = 0;
  std::size_t at = 0;
  while (at < packed.size()) {
    std::uint8_t b = packed[at];
    if (b != 0xFF) {
      // Only a byte too many is a fault here; a plane that is exactly full ends the loop normally.
      if (n == kPlaneBytes) return {PlaneFault::TooLong, at, n};
      out[n++] = b;
      ++at;
      continue;
    }
    if (packed.size() - at < 3) return {PlaneFault::ItemCut, at, n};
    std::uint8_t value = packed[at + 1];
    int count = packed[at + 2];
    if (count == 0) return {PlaneFault::CountZero, at, n};
    if (count > kMaxCount) return {PlaneFault::CountTooLarge, at, n};
    // An item that does not fit is refused whole: with 1900 bytes filled, a count of 101 writes
    // nothing and expanded stays 1900.
    if (n + count > kPlaneBytes) return {PlaneFault::TooLong, at, n};
    std::fill_n(out.begin() + n, count, value);
    n += count;
    at += 3;
  }
  if (n < kPlaneBytes) return {PlaneFault::TooShort, packed.size(), n};
  return {PlaneFault::None, packed.size(), n};
}

std::string DescribeFault(const PlaneResult& r) {
  switch (r.fault) {
    case PlaneFault::None:
      return "expands to 2000 bytes";
    case PlaneFault::CountZero:
      return "item with count 0 at packed byte " + std::to_string(r.at);
    case PlaneFault::CountTooLarge:
      return "item with a count above 252 at packed byte " + std::to_string(r.at);
    case PlaneFault::ItemCut:
      return "item cut off by the end of the plane at packed byte " + std::to_string(r.at);
    case PlaneFault::TooLong:
      return "expands past 2000 bytes at packed byte " + std::to_string(r.at);
    case PlaneFault::TooShort:
      return "expands to " + std::to_string(r.expanded) + " bytes, not 2000";
  }
  return {};
}

}  // namespace vk::format

#pragma once
// The data and index files as bytes: a page split into planes, the planes' packing, the
// page's identity, and the two record layouts (all integers little-endian, no headers).
// Pure functions; the run, the sort, the tests and the tools that read the files share
// them, so the layout is written down once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "screen/screen.h"

namespace vk::compiler {

constexpr int kPlaneBytes = 2000;
constexpr int kMaxPacked = 4000;  // 0xFF alternating with other bytes
constexpr int kMinPacked = 24;    // 2000 equal bytes: eight items
constexpr int kMaxCount = 252;    // longest run of one item
constexpr int kIndexRecordBytes = 8;
constexpr int kRecordHeaderBytes = 5;

using Plane = std::array<std::uint8_t, kPlaneBytes>;

struct PackedPlane {
  std::array<std::uint8_t, kMaxPacked> bytes;
  std::uint16_t length = 0;
};

// Character byte k of the page into chars[k], its attribute into attrs[k]; and back.
void SplitPage(const screen::ScreenImage& page, Plane& chars, Plane& attrs);
screen::ScreenImage JoinPlanes(const Plane& chars, const Plane& attrs);

// Reflected CRC-32 update over the planes interleaved as the page lies, from 0xAA10, with
// no inversion at either end.
std::uint32_t ComputeScreenId(const Plane& chars, const Plane& attrs);

// Runs of 3 or more, and every 0xFF, become 0xFF value count (count 1 to 252).
void PackPlane(const Plane& plane, PackedPlane& out);

// What can be wrong with one packed plane; at is the offset within the packed bytes.
enum class PlaneFault { None, CountZero, CountTooLarge, ItemCut, TooLong, TooShort };
struct PlaneResult {
  PlaneFault fault = PlaneFault::None;
  std::size_t at = 0;
  int expanded = 0;  // bytes of the plane filled before the fault (2000 when none)
};
// Expands one packed plane. Stops at the first fault; the plane's unfilled bytes are 0.
PlaneResult UnpackPlane(std::span<const std::uint8_t> packed, Plane& out);
std::string DescribeFault(const PlaneResult& result);

// Index record: the ScreenId, then the offset of its screen record in the data file.
struct IndexRecord {
  std::uint32_t screenId = 0;
  std::uint32_t offset = 0;
  bool operator==(const IndexRecord&) const = default;
};
std::array<std::uint8_t, kIndexRecordBytes> EncodeIndexRecord(const IndexRecord& record);
// From the 8 bytes at bytes.
IndexRecord DecodeIndexRecord(const std::uint8_t* bytes);

// The start of a screen record; the packed characters and then the packed attributes
// follow it.
struct RecordHeader {
  std::uint8_t cleared = 0;  // 1 when the screen erased the whole page (ESC[2J)
  std::uint16_t charLength = 0;
  std::uint16_t attrLength = 0;
  std::size_t Size() const { return kRecordHeaderBytes + charLength + attrLength; }
  bool operator==(const RecordHeader&) const = default;
};
std::array<std::uint8_t, kRecordHeaderBytes> EncodeRecordHeader(const RecordHeader& header);
// From the 5 bytes at bytes.
RecordHeader DecodeRecordHeader(const std::uint8_t* bytes);

}  // namespace vk::compiler

#pragma once
// The files as bytes: a page split into planes, the planes' packing, the page's identity,
// the two record layouts of the data and index files (all integers little-endian, no
// headers) and the identity stamp at the start of a screen. Pure functions on bytes; the
// run, the sort, the readers of the files and the tests share them, so the layout is
// written down once. Links nothing but base.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vk::format {

constexpr int kPlaneBytes = 2000;
constexpr int kMaxPacked = 4000;  // 0xFF alternating with other bytes
constexpr int kMinPacked = 24;    // 2000 equal bytes: eight items
constexpr int kMaxCount = 252;    // longest run of one item
constexpr int kIndexRecordBytes = 8;
constexpr int kRecordHeaderBytes = 5;

constexpr int kPageBytes = 2 * kPlaneBytes;  // character and attribute of 80x25 cells
constexpr int kStampBytes = 12;

using Plane = std::array<std::uint8_t, kPlaneBytes>;
// A page as it lies in memory: character, attribute, character, ... (the screen's image).
using PageBytes = std::array<std::uint8_t, kPageBytes>;

struct PackedPlane {
  std::array<std::uint8_t, kMaxPacked> bytes;
  std::uint16_t length = 0;
};

// Character byte k of the page into chars[k], its attribute into attrs[k]; and back.
void SplitPage(const PageBytes& page, Plane& chars, Plane& attrs);
PageBytes JoinPlanes(const Plane& chars, const Plane& attrs);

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

// The 12-byte stamp: five code bytes carrying the id, a blank, each behind a backspace.
std::array<std::uint8_t, kStampBytes> BuildStamp(std::uint32_t screenId);
// At least 12 bytes with backspaces at offsets 1, 3, 5, 7, 9 and 11.
bool PassesStampTest(std::span<const std::uint8_t> start);
// The id a stamp carries.
std::uint32_t StampedId(std::span<const std::uint8_t> stamp);

}  // namespace vk::format

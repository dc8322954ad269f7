// The record layouts and the planes of a page, byte for byte.
#include "format/format.h"

#include <gtest/gtest.h>

#include "support/support.h"

using namespace vk;

using namespace testing_support;

namespace {

// Copies a fixed-size array into Bytes, so that Hex can take the encoders' results whatever their
// length.
template <std::size_t N>
Bytes AsBytes(const std::array<std::uint8_t, N>& a) {
  return Bytes(a.begin(), a.end());
}

TEST(IndexRecord, LittleEndianIdThenOffset) {
  struct Case {
    format::IndexRecord record;
    const char* hex;
  };
  const Case cases[] = {
      {{0x87FCBA6Au, 0}, "6A BA FC 87 00 00 00 00"},
      {{0x12345678u, 53}, "78 56 34 12 35 00 00 00"},
      {{0xFFFFFFFFu, 0x80000001u}, "FF FF FF FF 01 00 00 80"},
  };
  // Each case runs both ways: the record must encode to the hex, and the hex must decode to the
  // same record. The offset 53 is stored as 35 00 00 00.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(Hex(AsBytes(format::EncodeIndexRecord(c.record))), c.hex);
    EXPECT_EQ(format::DecodeIndexRecord(FromHex(c.hex).data()), c.record);
  }
}

TEST(RecordHeader, ClearedByteThenBothLengths) {
  struct Case {
    format::RecordHeader header;
    const char* hex;
  };
  // Lengths are stored low byte first: 4000 is 0x0FA0 and becomes A0 0F, 300 is 0x012C and becomes
  // 2C 01.
  const Case cases[] = {
      {{0, 24, 24}, "00 18 00 18 00"},  // the blank page of 53 bytes
      {{1, 4000, 300}, "01 A0 0F 2C 01"},
      {{0, 0xFFFF, 0x0100}, "00 FF FF 00 01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(Hex(AsBytes(format::EncodeRecordHeader(c.header))), c.hex);
    EXPECT_EQ(format::DecodeRecordHeader(FromHex(c.hex).data()), c.header);
  }
}

TEST(Planes, CharactersAtEvenBytesAttributesAtOdd) {
  screen::ScreenImage page;
  // Neighbouring bytes differ by 7, modulo 256, so characters and attributes put in each other's
  // plane would be noticed.
  for (int i = 0; i < screen::kImageBytes; ++i) page[i] = static_cast<std::uint8_t>(i * 7);
  format::Plane chars, attrs;
  format::SplitPage(page, chars, attrs);
  // The cells are the first two, the two on either side of the first row's end, and the last,
  // whose bytes are 3998 and 3999.
  for (int k : {0, 1, 79, 80, 1999}) {
    EXPECT_EQ(chars[k], page[2 * k]) << k;
    EXPECT_EQ(attrs[k], page[2 * k + 1]) << k;
  }
  EXPECT_TRUE(format::JoinPlanes(chars, attrs) == page);
}

TEST(UnpackPlane, FaultsAreDescribedWithTheirPlace) {
  format::Plane out;
  auto describe = [&](const char* hex) {
    return format::DescribeFault(format::UnpackPlane(FromHex(hex), out));
  };
  // The place is where the item starts, not where its bad count stands: 41 is a plain byte, so the
  // item begins at packed byte 1 although the 0 is at byte 3.
  EXPECT_EQ(describe("41 FF 20 00"), "item with count 0 at packed byte 1");
  EXPECT_EQ(describe("FF 20 FD"), "item with a count above 252 at packed byte 0");
  EXPECT_EQ(describe("41 42 FF 20"), "item cut off by the end of the plane at packed byte 2");
  EXPECT_EQ(describe("41 42"), "expands to 2 bytes, not 2000");
}

}  // namespace

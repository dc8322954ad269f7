#include <gtest/gtest.h>

#include <random>

#include "base/crc32.h"
#include "format/format.h"
#include "support/support.h"

using namespace vk;

using namespace testing_support;
using format::Plane;

namespace {

Plane Filled(std::uint8_t v) {
  Plane p;
  p.fill(v);
  return p;
}

Bytes Packed(const Plane& p) {
  format::PackedPlane out;
  format::PackPlane(p, out);
  return Bytes(out.bytes.begin(), out.bytes.begin() + out.length);
}

// The start of a packed plane whose first bytes are given and the rest is 'z'.
Bytes PackedPrefix(const Bytes& start, std::size_t n) {
  Plane p = Filled('z');
  std::copy(start.begin(), start.end(), p.begin());
  Bytes packed = Packed(p);
  return Bytes(packed.begin(), packed.begin() + static_cast<long>(n));
}

TEST(ScreenId, CrcTableAndUpdateOrderMatchTheCheckValue) {
  // The same update from 0xFFFFFFFF, inverted, is the published CRC-32 of "123456789".
  std::uint32_t r = 0xFFFFFFFFu;
  for (char c : std::string("123456789")) r = crc32::Update(r, static_cast<std::uint8_t>(c));
  EXPECT_EQ(r ^ 0xFFFFFFFFu, 0xCBF43926u);
  // ComputeScreenId starts at 0xAA10 instead; the blank page gives the known id.
  Plane chars = Filled(' ');
  Plane attrs = Filled(0x07);
  EXPECT_EQ(format::ComputeScreenId(chars, attrs), 0x87FCBA6Au);
  attrs[1999] = 0x70;
  EXPECT_NE(format::ComputeScreenId(chars, attrs), 0x87FCBA6Au);
}

// The id, taken eight bytes of the register at a step, is the register run over the page
// one byte at a time (character, attribute, character...), for pages of every kind of byte.
TEST(ScreenId, IsTheRegisterRunOverThePageByteByByte) {
  auto byteByByte = [](const Plane& chars, const Plane& attrs) {
    std::uint32_t r = 0xAA10;
    for (std::size_t k = 0; k < chars.size(); ++k) {
      r = crc32::Update(r, chars[k]);
      r = crc32::Update(r, attrs[k]);
    }
    return r;
  };
  std::mt19937 random(7);
  for (int page = 0; page < 40; ++page) {
    Plane chars, attrs;
    for (std::size_t k = 0; k < chars.size(); ++k) {
      chars[k] = page == 0 ? 0 : page == 1 ? 0xFF : static_cast<std::uint8_t>(random());
      attrs[k] = page == 0 ? 0 : page == 1 ? 0xFF : static_cast<std::uint8_t>(random());
    }
    SCOPED_TRACE(page);
    EXPECT_EQ(format::ComputeScreenId(chars, attrs), byteByByte(chars, attrs));
    // One bit of the last cell, and of the first, changes it.
    attrs.back() ^= 0x80;
    EXPECT_EQ(format::ComputeScreenId(chars, attrs), byteByByte(chars, attrs));
    chars.front() ^= 1;
    EXPECT_EQ(format::ComputeScreenId(chars, attrs), byteByByte(chars, attrs));
  }
}

TEST(PackPlane, BlankPlanesGiveTwentyFourBytes) {
  Bytes expectChars, expectAttrs;
  for (int i = 0; i < 7; ++i) {
    expectChars.insert(expectChars.end(), {0xFF, 0x20, 0xFC});
    expectAttrs.insert(expectAttrs.end(), {0xFF, 0x07, 0xFC});
  }
  expectChars.insert(expectChars.end(), {0xFF, 0x20, 0xEC});
  expectAttrs.insert(expectAttrs.end(), {0xFF, 0x07, 0xEC});
  EXPECT_EQ(Packed(Filled(' ')), expectChars);
  EXPECT_EQ(Packed(Filled(0x07)), expectAttrs);
}

TEST(PackPlane, RunsAndTheEscapeByte) {
  struct Case {
    const char* name;
    Bytes start;
    Bytes packedStart;
  } cases[] = {
      {"single FF", {'a', 0xFF, 'b'}, {'a', 0xFF, 0xFF, 0x01, 'b'}},
      {"two FF", {'a', 0xFF, 0xFF, 'b'}, {'a', 0xFF, 0xFF, 0x02, 'b'}},
      {"two equal stay plain", {'a', 'q', 'q', 'b'}, {'a', 'q', 'q', 'b'}},
      {"three equal", {'a', 'q', 'q', 'q', 'b'}, {'a', 0xFF, 'q', 0x03, 'b'}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PackedPrefix(c.start, c.packedStart.size()), c.packedStart) << c.name;
}

TEST(PackPlane, LongRunsSplitAt252) {
  EXPECT_EQ(Hex(PackedPrefix(Bytes(253, 'q'), 4)), "FF 71 FC 71");
  EXPECT_EQ(Hex(PackedPrefix(Bytes(255, 'q'), 6)), "FF 71 FC FF 71 03");
}

TEST(PackPlane, AlternatingEscapeBytesIsTheWorstCase) {
  Plane p;
  for (int i = 0; i < 2000; ++i) p[i] = (i % 2) ? 'x' : 0xFF;
  Bytes packed = Packed(p);
  EXPECT_EQ(packed.size(), 4000u);
  EXPECT_EQ(Hex(Bytes(packed.begin(), packed.begin() + 8)), "FF FF 01 78 FF FF 01 78");
}

}  // namespace

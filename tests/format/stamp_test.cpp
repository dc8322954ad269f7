// The identity stamp's bytes and the id read back from them.
#include <gtest/gtest.h>

#include "format/format.h"
#include "support/support.h"

using namespace vk;

using namespace testing_support;

namespace {

// Turns the built stamp into Bytes, the form that both Hex and the functions reading a stamp take
// here.
Bytes Stamp(std::uint32_t id) {
  auto s = format::BuildStamp(id);
  return Bytes(s.begin(), s.end());
}

TEST(IdentityStamp, KnownStamps) {
  // A stamp is twelve bytes: five that carry the id, then a blank, each followed by a backspace.
  EXPECT_EQ(Hex(Stamp(0x12345678)), "89 08 8D 08 8A 08 E7 08 88 08 20 08");
  EXPECT_EQ(Hex(Stamp(0x87FCBA6A)), "C3 08 FF 08 97 08 A6 08 8A 08 20 08");
  EXPECT_EQ(Hex(Stamp(0)), "80 08 80 08 80 08 80 08 80 08 20 08");
  for (std::uint32_t id : {0u, 0x12345678u, 0x87FCBA6Au, 0xFFFFFFFFu})
    EXPECT_EQ(format::StampedId(Stamp(id)), id);
}

TEST(IdentityStamp, StampTestWantsTwelveBytesWithSixBackspaces) {
  // Only the length and the six backspaces decide. The last case passes with letters in the code
  // places, no blank before the final backspace, and a thirteenth byte behind it.
  struct Case {
    const char* name;
    Bytes start;
    bool passes;
  } cases[] = {
      {.name = "a stamp", .start = Stamp(0x12345678), .passes = true},
      {.name = "eleven bytes",
       .start = FromHex("80 08 80 08 80 08 80 08 87 08 20"),
       .passes = false},
      {.name = "a backspace missing",
       .start = FromHex("41 08 42 08 43 08 44 08 45 08 46 09"),
       .passes = false},
      {.name = "any code bytes",
       .start = FromHex("41 08 42 08 43 08 44 08 45 08 46 08 47"),
       .passes = true},
  };
  for (const Case& c : cases) EXPECT_EQ(format::PassesStampTest(c.start), c.passes) << c.name;
}

}  // namespace

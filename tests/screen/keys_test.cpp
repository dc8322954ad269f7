// The key codes the program reads are the DOS keyboard's.
#include "screen/keys.h"

#include <gtest/gtest.h>

using namespace vk;

namespace {

TEST(KeyCodes, AreTheDosCharacterAndScanCodes) {
  struct Case {
    const char* name;
    int ch, scan;
  };
  // Keys that type a character carry its code together with a scan code. Home, the arrows and the
  // function keys type none, so their ch is 0 and the scan code alone tells them apart.
  const Case cases[] = {
      {"Enter", 13, 28}, {"Esc", 27, 1},  {"Tab", 9, 15},  {"Backspace", 8, 14}, {"Space", 32, 57},
      {"Home", 0, 71},   {"Up", 0, 72},   {"PgUp", 0, 73}, {"Left", 0, 75},      {"Right", 0, 77},
      {"End", 0, 79},    {"Down", 0, 80}, {"PgDn", 0, 81}, {"Ins", 0, 82},       {"Del", 0, 83},
      {"F1", 0, 59},     {"F2", 0, 60},   {"F9", 0, 67},   {"F10", 0, 68},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = screen::ParseKey(c.name);
    // An unknown name gives an empty result, so stop before key is dereferenced.
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ch, c.ch);
    EXPECT_EQ(key->scan, c.scan);
  }
  EXPECT_EQ(screen::code::kEnter, 13);
  EXPECT_EQ(screen::code::kEsc, 27);
  EXPECT_EQ(screen::code::kBackspace, 8);
  EXPECT_EQ(screen::code::kSpace, 32);
  // F1 is 59 and the rest follow without a gap: 59 + 10 - 1 = 68.
  EXPECT_EQ(screen::stroke::Function(10), (screen::Keystroke{0, 68}));
}

}  // namespace

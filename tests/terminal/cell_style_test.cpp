// How DOS attributes look on terminals of each colour depth.
#include "terminal/cell_style.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <vector>

namespace vk::terminal {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CellStyle and outside the anonymous one. Without it a failed comparison could not show the
// fields by name.
void PrintTo(const CellStyle& s, std::ostream* os) {
  *os << "{pair " << s.pair << ", fg " << s.foreground << ", bg " << s.background
      << (s.bold ? ", bold" : "") << (s.blink ? ", blink" : "") << (s.reverse ? ", reverse" : "")
      << (s.underline ? ", underline" : "") << "}";
}

namespace {

TEST(CellStyle, CursesColoursInDosOrder) {
  std::vector<short> sixteen, eight;
  for (int n = 0; n < 16; ++n) {
    sixteen.push_back(CursesColour(n, ColourDepth::Sixteen));
    eight.push_back(CursesColour(n, ColourDepth::Eight));
  }
  // DOS keeps blue in bit 0 and red in bit 2, curses the other way round: DOS 3 (cyan, 011)
  // becomes 6 (110), while 2 and 5 stay as they are. The bright half repeats the pattern with 8
  // added.
  EXPECT_EQ(sixteen, (std::vector<short>{0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15}));
  // With eight colours the bright half folds onto the normal one; brightness has to come from
  // bold.
  EXPECT_EQ(eight, (std::vector<short>{0, 4, 2, 6, 1, 5, 3, 7, 0, 4, 2, 6, 1, 5, 3, 7}));
}

TEST(CellStyle, AttributesPerTerminalDepth) {
  // attr is an int because a std::uint8_t would stream into the trace as a character.
  struct Case {
    int attr;
    ColourDepth depth;
    CellStyle style;
  };
  // The pair is background times the number of foregrounds plus foreground, in DOS numbers: 0x1E
  // gives 1 * 16 + 14 = 30 at sixteen colours and 1 * 8 + 6 = 14 at eight. Pairs 0 and 7 are
  // exchanged. Mono stays on pair 0 and tells attributes apart by bold, blink, reverse and
  // underline.
  const ColourDepth k16 = ColourDepth::Sixteen, k8 = ColourDepth::Eight, kMono = ColourDepth::Mono;
  // pair, foreground, background, bold, blink, reverse, underline
  const Case cases[] = {
      {0x07, k16, {0, 7, 0, false, false, false, false}},
      {0x07, k8, {0, 7, 0, false, false, false, false}},
      {0x00, k16, {7, 0, 0, false, false, false, false}},  // swapped with light grey on black
      {0x00, k8, {7, 0, 0, false, false, false, false}},
      {0x1E, k16, {30, 11, 4, false, false, false, false}},  // yellow on blue
      {0x1E, k8, {14, 3, 4, true, false, false, false}},     // brown made bold
      {0x8C, k16, {12, 9, 0, false, true, false, false}},    // blinking light red
      {0x8C, k8, {4, 1, 0, true, true, false, false}},
      {0x47, k16, {71, 7, 1, false, false, false, false}},  // light grey on red
      {0x47, k8, {39, 7, 1, false, false, false, false}},
      {0x7F, k16, {127, 15, 7, false, false, false, false}},
      {0x7F, k8, {63, 7, 7, true, false, false, false}},
      {0x07, kMono, {0, 7, 0, false, false, false, false}},
      {0x0F, kMono, {0, 7, 0, true, false, false, false}},
      {0x70, kMono, {0, 7, 0, false, false, true, false}},
      {0x01, kMono, {0, 7, 0, false, false, false, true}},
      {0x09, kMono, {0, 7, 0, true, false, false, true}},
      {0x87, kMono, {0, 7, 0, false, true, false, false}},
      {0x1F, kMono, {0, 7, 0, true, false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "attr 0x" << std::hex << c.attr << " depth " << static_cast<int>(c.depth));
    EXPECT_EQ(StyleOf(static_cast<std::uint8_t>(c.attr), c.depth), c.style);
  }
}

TEST(CellStyle, PairsAreCompactAndDistinct) {
  for (ColourDepth depth : {ColourDepth::Eight, ColourDepth::Sixteen}) {
    int foregrounds = depth == ColourDepth::Sixteen ? 16 : 8;
    // Numbers within 0 to PairsNeeded - 1, as many different ones as PairsNeeded, leave neither
    // gaps nor duplicates.
    std::set<short> pairs;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < foregrounds; ++fg) {
        short p = PairNumber(fg, bg, depth);
        EXPECT_GE(p, 0);
        EXPECT_LT(p, PairsNeeded(depth));
        pairs.insert(p);
      }
    EXPECT_EQ(static_cast<int>(pairs.size()), PairsNeeded(depth));
    // Curses does not let pair 0 be defined like the others, so light grey on black, the usual DOS
    // text, has to sit there.
    EXPECT_EQ(PairNumber(7, 0, depth), 0);
  }
  EXPECT_EQ(PairsNeeded(ColourDepth::Eight), 64);  // all TERM=screen offers
}

}  // namespace
}  // namespace vk::terminal

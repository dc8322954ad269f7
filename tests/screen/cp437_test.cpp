// The glyph table and the attribute translation of the terminal back-end.
#include "screen/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cwchar>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "screen/cell_style.h"

using namespace vk;

namespace {

using screen::kCp437Ascii;
using screen::kCp437Glyphs;

TEST(Cp437Glyphs, SpotChecksAgainstTheCodePage) {
  struct Case {
    int byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x02, U'☻'}, {0x03, U'♥'}, {0x07, U'•'}, {0x0A, U'◙'},
      {0x0D, U'♪'}, {0x10, U'►'}, {0x11, U'◄'}, {0x1B, U'←'}, {0x1F, U'▼'}, {0x20, U' '},
      {0x41, U'A'}, {0x7E, U'~'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x9E, U'₧'}, {0xB0, U'░'},
      {0xB3, U'│'}, {0xC4, U'─'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xDB, U'█'}, {0xDF, U'▀'},
      {0xE1, U'ß'}, {0xE6, U'µ'}, {0xFB, U'√'}, {0xFE, U'■'}, {0xFF, U' '},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(static_cast<unsigned>(kCp437Glyphs[c.byte]), static_cast<unsigned>(c.glyph));
  }
}

TEST(Cp437Glyphs, AreDistinctExceptTheThreeBlanks) {
  std::map<char32_t, std::vector<int>> bytesOf;
  for (int b = 0; b < 256; ++b) bytesOf[kCp437Glyphs[b]].push_back(b);
  for (const auto& [glyph, bytes] : bytesOf) {
    if (glyph == U' ') {
      EXPECT_EQ(bytes, (std::vector<int>{0x00, 0x20, 0xFF}));
    } else {
      EXPECT_EQ(bytes.size(), 1u) << "glyph U+" << std::hex << static_cast<unsigned>(glyph);
    }
  }
}

TEST(Cp437Glyphs, AreSingleWidthAndNeverControlCodes) {
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(kCp437Glyphs[b])), 1);
    EXPECT_GE(kCp437Glyphs[b], U' ');
    EXPECT_NE(kCp437Glyphs[b], U'\x7f');
  }
  std::setlocale(LC_CTYPE, "C");
}

TEST(Cp437Glyphs, FindTheirBytesBack) {
  for (int b = 1; b < 255; ++b) EXPECT_EQ(screen::Cp437FromGlyph(kCp437Glyphs[b]), b) << b;
  EXPECT_EQ(screen::Cp437FromGlyph(U'一'), 0);
  EXPECT_EQ(screen::Cp437FromGlyph(U'\u00A0'), 0);
}

TEST(Cp437Ascii, IsPrintableAsciiAndKeepsAscii) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_GE(kCp437Ascii[b], 0x20);
    EXPECT_LE(kCp437Ascii[b], 0x7E);
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(kCp437Ascii[b], b);
    }
  }
  std::string box;
  for (int b : {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC, 0xDA, 0xC4, 0xB3, 0xDB, 0x01, 0x1A, 0x82})
    box += kCp437Ascii[b];
  EXPECT_EQ(box, "+=+|+++-|#o>e");
}

// Debian's console-data lists the Unicode glyphs of each code page byte; our glyph must be
// one of them (0x00 and 0xFF are shown blank on purpose).
TEST(Cp437Glyphs, AgreeWithTheConsoleFontTable) {
  const char* path = "/usr/share/consoletrans/cp437.sfm.gz";
  if (std::FILE* f = std::fopen(path, "rb"))
    std::fclose(f);
  else
    GTEST_SKIP() << path << " not installed (console-data)";
  std::FILE* pipe = ::popen((std::string("gzip -dc ") + path).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::map<int, std::set<char32_t>> listed;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream in(line);
    std::string byte, code;
    if (!(in >> byte) || byte.rfind("0x", 0) != 0) continue;
    int b = std::stoi(byte, nullptr, 16);
    while (in >> code)
      if (code.rfind("U+", 0) == 0) listed[b].insert(std::stoul(code.substr(2), nullptr, 16));
  }
  ASSERT_EQ(::pclose(pipe), 0);
  ASSERT_EQ(listed.size(), 256u);
  for (int b = 1; b < 255; ++b)
    EXPECT_TRUE(listed[b].count(kCp437Glyphs[b]))
        << "byte 0x" << std::hex << b << " glyph U+" << static_cast<unsigned>(kCp437Glyphs[b]);
}

}  // namespace

namespace vk::screen {
void PrintTo(const CellStyle& s, std::ostream* os) {
  *os << "{pair " << s.pair << ", fg " << s.foreground << ", bg " << s.background
      << (s.bold ? ", bold" : "") << (s.blink ? ", blink" : "") << (s.reverse ? ", reverse" : "")
      << (s.underline ? ", underline" : "") << "}";
}
}  // namespace vk::screen

namespace {

using screen::CellStyle;
using screen::ColourDepth;

TEST(CellStyle, CursesColoursInDosOrder) {
  std::vector<short> sixteen, eight;
  for (int n = 0; n < 16; ++n) {
    sixteen.push_back(screen::CursesColour(n, ColourDepth::Sixteen));
    eight.push_back(screen::CursesColour(n, ColourDepth::Eight));
  }
  EXPECT_EQ(sixteen, (std::vector<short>{0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15}));
  EXPECT_EQ(eight, (std::vector<short>{0, 4, 2, 6, 1, 5, 3, 7, 0, 4, 2, 6, 1, 5, 3, 7}));
}

TEST(CellStyle, AttributesPerTerminalDepth) {
  struct Case {
    int attr;
    ColourDepth depth;
    CellStyle style;
  };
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
    EXPECT_EQ(screen::StyleOf(static_cast<std::uint8_t>(c.attr), c.depth), c.style);
  }
}

TEST(CellStyle, PairsAreCompactAndDistinct) {
  for (ColourDepth depth : {ColourDepth::Eight, ColourDepth::Sixteen}) {
    int foregrounds = depth == ColourDepth::Sixteen ? 16 : 8;
    std::set<short> pairs;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < foregrounds; ++fg) {
        short p = screen::PairNumber(fg, bg, depth);
        EXPECT_GE(p, 0);
        EXPECT_LT(p, screen::PairsNeeded(depth));
        pairs.insert(p);
      }
    EXPECT_EQ(static_cast<int>(pairs.size()), screen::PairsNeeded(depth));
    EXPECT_EQ(screen::PairNumber(7, 0, depth), 0);
  }
  EXPECT_EQ(screen::PairsNeeded(ColourDepth::Eight), 64);  // all TERM=screen offers
}

}  // namespace

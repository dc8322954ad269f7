// The code page 437 glyph table the terminal back-end shows bytes with.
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
      if (code.rfind("U+", 0) == 0)
        listed[b].insert(static_cast<char32_t>(std::stoul(code.substr(2), nullptr, 16)));
  }
  ASSERT_EQ(::pclose(pipe), 0);
  ASSERT_EQ(listed.size(), 256u);
  for (int b = 1; b < 255; ++b)
    EXPECT_TRUE(listed[b].count(kCp437Glyphs[b]))
        << "byte 0x" << std::hex << b << " glyph U+" << static_cast<unsigned>(kCp437Glyphs[b]);
}

}  // namespace

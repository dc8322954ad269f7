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
  // Covers the low bytes, which have pictures instead of control codes, both ends of the ASCII
  // range, and samples of the letters, box lines and blocks above it.
  const Case cases[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x02, U'☻'}, {0x03, U'♥'}, {0x07, U'•'}, {0x0A, U'◙'},
      {0x0D, U'♪'}, {0x10, U'►'}, {0x11, U'◄'}, {0x1B, U'←'}, {0x1F, U'▼'}, {0x20, U' '},
      {0x41, U'A'}, {0x7E, U'~'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x9E, U'₧'}, {0xB0, U'░'},
      {0xB3, U'│'}, {0xC4, U'─'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xDB, U'█'}, {0xDF, U'▀'},
      {0xE1, U'ß'}, {0xE6, U'µ'}, {0xFB, U'√'}, {0xFE, U'■'}, {0xFF, U' '},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    // The casts make a failure print code point numbers.
    EXPECT_EQ(static_cast<unsigned>(kCp437Glyphs[c.byte]), static_cast<unsigned>(c.glyph));
  }
}

TEST(Cp437Glyphs, AreDistinctExceptTheThreeBlanks) {
  // Inverts the table. Bytes are added in rising order, so the blank's list can be compared with a
  // fixed vector. Any other glyph used twice would make the way back from glyph to byte ambiguous.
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
  // wcwidth judges by the current LC_CTYPE, so a UTF-8 locale is needed for glyphs outside ASCII.
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    // A glyph of width 2 or 0 would shift the rest of its terminal row.
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(kCp437Glyphs[b])), 1);
    EXPECT_GE(kCp437Glyphs[b], U' ');
    EXPECT_NE(kCp437Glyphs[b], U'\x7f');
  }
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_CTYPE, "C");
}

TEST(Cp437Glyphs, FindTheirBytesBack) {
  // Bytes 0x00 and 0xFF are left out because they share the blank with 0x20, and the blank leads
  // back to 0x20. The result 0 means "no such glyph". U+00A0 gives 0 as well, since 0xFF is shown
  // as a plain blank.
  for (int b = 1; b < 255; ++b) EXPECT_EQ(screen::Cp437FromGlyph(kCp437Glyphs[b]), b) << b;
  EXPECT_EQ(screen::Cp437FromGlyph(U'一'), 0);
  EXPECT_EQ(screen::Cp437FromGlyph(U'\u00A0'), 0);
}

TEST(Cp437Ascii, IsPrintableAsciiAndKeepsAscii) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    // The range 0x20 to 0x7E leaves out control codes and DEL, whatever the byte; bytes already in
    // it must map to themselves.
    EXPECT_GE(kCp437Ascii[b], 0x20);
    EXPECT_LE(kCp437Ascii[b], 0x7E);
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(kCp437Ascii[b], b);
    }
  }
  // Double and single corners both become '+', so the box keeps its shape without line glyphs.
  std::string box;
  for (int b : {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC, 0xDA, 0xC4, 0xB3, 0xDB, 0x01, 0x1A, 0x82})
    box += kCp437Ascii[b];
  EXPECT_EQ(box, "+=+|+++-|#o>e");
}

// Debian's console-data lists the Unicode characters of each code page byte, read here
// from the installed table (it may not be copied into the repository).
std::map<int, std::set<char32_t>> ConsoleDataTable() {
  std::map<int, std::set<char32_t>> listed;
  std::FILE* pipe = ::popen("gzip -dc /usr/share/consoletrans/cp437.sfm.gz", "r");
  if (!pipe) return listed;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream in(line);
    std::string byte, code;
    // Lines that do not begin with a byte number, such as blank ones, are passed over.
    if (!(in >> byte) || byte.rfind("0x", 0) != 0) continue;
    int b = std::stoi(byte, nullptr, 16);
    // A byte may list several characters, so they are gathered in a set. A line "0x41 U+0041" adds
    // 0x41 to the set of byte 0x41.
    while (in >> code)
      if (code.rfind("U+", 0) == 0)
        listed[b].insert(static_cast<char32_t>(std::stoul(code.substr(2), nullptr, 16)));
  }
  // If gzip fails, a partly read table is thrown away; the callers' check for 256 entries then
  // fails.
  if (::pclose(pipe) != 0) listed.clear();
  return listed;
}

// popen starts a shell and can succeed even when the file is absent, so the file is looked for
// first. That way a missing package skips the tests instead of failing them.
bool ConsoleDataInstalled() {
  std::FILE* f = std::fopen("/usr/share/consoletrans/cp437.sfm.gz", "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// Our glyph must be one of those listed (0x00 and 0xFF are shown blank on purpose).
TEST(Cp437Glyphs, AgreeWithTheConsoleFontTable) {
  if (!ConsoleDataInstalled()) GTEST_SKIP() << "cp437.sfm not installed (console-data)";
  std::map<int, std::set<char32_t>> listed = ConsoleDataTable();
  // With all 256 bytes present, the lookups below meet real entries, not empty sets created by
  // operator[].
  ASSERT_EQ(listed.size(), 256u);
  for (int b = 1; b < 255; ++b)
    EXPECT_TRUE(listed[b].count(kCp437Glyphs[b]))
        << "byte 0x" << std::hex << b << " glyph U+" << static_cast<unsigned>(kCp437Glyphs[b]);
}

// The code page itself agrees at every byte, and the terminal's glyphs are the code page
// but for the two blanks.
TEST(Cp437, IsTheConsoleFontTableAndTheGlyphsFollowIt) {
  if (!ConsoleDataInstalled()) GTEST_SKIP() << "cp437.sfm not installed (console-data)";
  std::map<int, std::set<char32_t>> listed = ConsoleDataTable();
  ASSERT_EQ(listed.size(), 256u);
  for (int b = 0; b < 256; ++b)
    EXPECT_TRUE(listed[b].count(screen::kCp437[b]))
        << "byte 0x" << std::hex << b << " U+" << static_cast<unsigned>(screen::kCp437[b]);
  // At these two bytes the code page and the glyphs differ: the code page has U+0000 and U+00A0
  // where the terminal shows blanks.
  EXPECT_EQ(static_cast<unsigned>(screen::kCp437[0x00]), 0u);
  EXPECT_EQ(static_cast<unsigned>(screen::kCp437[0xFF]), 0xA0u);
  for (int b = 1; b < 255; ++b) EXPECT_EQ(kCp437Glyphs[b], screen::kCp437[b]) << b;
}

TEST(Cp437, Utf8OfEachLength) {
  // One character for each encoded length, from one byte to four.
  EXPECT_EQ(screen::Utf8(U'A'), "A");
  EXPECT_EQ(screen::Utf8(U'\u00A0'), "\xC2\xA0");
  EXPECT_EQ(screen::Utf8(U'\u2554'), "\xE2\x95\x94");
  EXPECT_EQ(screen::Utf8(U'\U0001F600'), "\xF0\x9F\x98\x80");
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  // Starts at 1 because mbrtowc returns 0 for a NUL, not the number of bytes read.
  for (int b = 1; b < 256; ++b) {
    std::string bytes = screen::Utf8(screen::kCp437[b]);
    std::mbstate_t state{};
    wchar_t back = 0;
    // A result equal to the size means that all the bytes formed exactly one character.
    EXPECT_EQ(std::mbrtowc(&back, bytes.data(), bytes.size(), &state), bytes.size()) << b;
    EXPECT_EQ(static_cast<char32_t>(back), screen::kCp437[b]) << b;
  }
  std::setlocale(LC_CTYPE, "C");
}

}  // namespace

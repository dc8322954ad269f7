/*
 * Drives the text screen through its free functions against a backend in memory, then reads
 * characters and attributes back from the page. SetUp installs a fresh backend for each fixture
 * test; a test that needs a key script installs another in its place. Cursor positions count from
 * 1 at the corner of the current window, while the region and cell helpers take positions on the
 * whole page. A Page object made by a test has its own cells, cursor, window and scroll count,
 * apart from the program's page that the free functions draw on.
 */
#include <gtest/gtest.h>

#include "screen/keys.h"
#include "screen/screen.h"
#include "support/support.h"

using namespace vk;

using namespace testing_support;

namespace {

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override { backend = &UseMemoryScreen(); }
  // Refers to the backend SetUp installed. A test that calls UseMemoryScreen again must use the
  // reference that call returns to look at the new one.
  screen::MemoryBackend* backend = nullptr;
};

TEST_F(PageTest, StartsBlankLightGreyWholeWindow) {
  std::string blank;
  // No break after row 25, since RegionText puts breaks between rows only.
  for (int r = 0; r < 25; ++r) blank += std::string(80, ' ') + (r < 24 ? "\n" : "");
  EXPECT_EQ(RegionText(1, 1, 80, 25), blank);
  EXPECT_EQ(RegionAttrs(1, 25, 3, 25), "070707");
  EXPECT_EQ(screen::TextAttr(), 0x07);
  EXPECT_EQ(screen::WhereX(), 1);
  EXPECT_EQ(screen::WhereY(), 1);
}

TEST_F(PageTest, ControlBytesMoveTheCursorAndOthersAreGlyphs) {
  screen::GotoXY(5, 3);
  // A line feed keeps the column: after d the cursor is in column 2, so e lands in column 2 of row
  // 4.
  screen::Write(std::string_view("ab\bc\rd\ne"));
  // "ab", back over b, c replaces it; CR to column 1 writes d; LF goes down a row.
  EXPECT_EQ(RegionText(1, 3, 8, 4), "d   ac  \n e      ");
  screen::GotoXY(1, 10);
  // The length is given because the first byte is a NUL, which would end a plain literal at once.
  screen::Write(std::string("\x00\x1b\x1c\x1f\x7f\xff", 6));
  EXPECT_EQ(RegionText(1, 10, 6, 10), std::string("\x00\x1b\x1c\x1f\x7f\xff", 6));
  // Byte 7 rings and moves nothing: six glyphs from column 1 left the cursor in column 7, and it
  // is still there.
  screen::Write(7);
  EXPECT_EQ(backend->Bells(), 1);
  EXPECT_EQ(screen::WhereX(), 7);
}

TEST_F(PageTest, BackspaceStopsAtTheLeftColumnOfTheWindow) {
  screen::Window(10, 5, 20, 8);
  // Both backspaces find the cursor in window column 1 and stay there, so X lands on page cell
  // 10,5.
  screen::Write(std::string_view("\b\bX"));
  EXPECT_EQ(CharAt(10, 5), 'X');
  EXPECT_EQ(screen::WhereX(), 2);
}

TEST_F(PageTest, WritingTheBottomRightCellScrollsAtOnce) {
  screen::Window(3, 2, 6, 4);
  screen::TextBackground(1);
  screen::Write(std::string_view("abcdefghijkl"));
  // Twelve cells fill the 4x3 window; the last one scrolls it a row up.
  EXPECT_EQ(RegionText(2, 1, 7, 5), "      \n efgh \n ijkl \n      \n      ");
  // The row opened by the scroll takes the current attribute, 17 (background 1, foreground 7), not
  // the 07 of a fresh page.
  EXPECT_EQ(RegionAttrs(3, 4, 6, 4), "17171717");
  EXPECT_EQ(screen::WhereX(), 1);
  EXPECT_EQ(screen::WhereY(), 3);
}

TEST_F(PageTest, LineFeedOnTheBottomRowScrollsOnlyTheWindow) {
  // Text below the window set next: a scroll that reached past the window would move it.
  screen::GotoXY(1, 25);
  screen::Write(std::string_view("outside"));
  screen::Window(1, 1, 80, 3);
  screen::Write(std::string_view("one\r\ntwo\r\nthree\r\nfour"));
  EXPECT_EQ(RegionText(1, 1, 5, 3), "two  \nthree\nfour ");
  EXPECT_EQ(RegionText(1, 25, 7, 25), "outside");
}

TEST_F(PageTest, ScrolledLinesCountsEveryScrollOfThePageDrawnOn) {
  EXPECT_EQ(screen::ScrolledLines(), 0u);
  screen::GotoXY(80, 24);
  screen::Write(std::string_view("ab"));  // the wrap reaches row 25: no scroll yet
  EXPECT_EQ(screen::ScrolledLines(), 0u);
  // The cursor is on row 25 by now, so each line feed scrolls once. The write to the bottom right
  // cell further down adds the third.
  screen::Write(std::string_view("\n\n"));
  EXPECT_EQ(screen::ScrolledLines(), 2u);
  screen::GotoXY(80, 25);
  screen::Write('c');
  EXPECT_EQ(screen::ScrolledLines(), 3u);
  screen::Page scratch;
  EXPECT_EQ(scratch.ScrolledLines(), 0u);
  scratch.GotoXY(1, 25);
  scratch.Write('\n');
  EXPECT_EQ(scratch.ScrolledLines(), 1u);
  EXPECT_EQ(screen::ScrolledLines(), 3u);
}

TEST_F(PageTest, WindowAndGotoIgnoreBadArguments) {
  screen::Window(10, 5, 20, 8);
  // Column 0, a right edge of 4 before a left edge of 5, and column 81 are each refused whole;
  // nothing is clipped to fit.
  screen::Window(0, 1, 5, 5);
  screen::Window(5, 5, 4, 5);
  screen::Window(1, 1, 81, 25);
  screen::Rect w = screen::CurrentWindow();
  EXPECT_EQ(w.x1, 10);
  EXPECT_EQ(w.y2, 8);
  screen::GotoXY(3, 2);
  // The window is 11 columns by 4 rows, so column 12 and row 5 are each one step outside.
  screen::GotoXY(12, 1);
  screen::GotoXY(1, 5);
  EXPECT_EQ(screen::WhereX(), 3);
  EXPECT_EQ(screen::WhereY(), 2);
}

TEST_F(PageTest, ClrScrAndClrEolUseTheCurrentAttribute) {
  screen::Write(std::string_view("xxxxxxxxxx"));
  screen::Window(2, 2, 5, 3);
  screen::TextColor(14);
  screen::TextBackground(4);
  screen::ClrScr();
  // Background 4 and foreground 14 make 4E. The 07 on either side shows that the clearing stops at
  // the window's edges.
  EXPECT_EQ(RegionAttrs(1, 2, 6, 3), "074E4E4E4E07\n074E4E4E4E07");
  screen::Window(1, 1, 80, 25);
  screen::GotoXY(4, 1);
  screen::ClrEol();
  EXPECT_EQ(RegionText(1, 1, 12, 1), "xxx         ");
  EXPECT_EQ(screen::WhereX(), 4);
}

TEST_F(PageTest, ColourCallsKeepTheOtherBits) {
  // Attributes are hexadecimal and start from 17. A text colour of 16 or more sets the blink bit,
  // 80, and keeps its low four bits: 23 gives 80 + 10 + 07 = 97. A background keeps three bits, so
  // 13 becomes 5 and cannot touch the blink bit.
  struct Case {
    void (*apply)();
    std::uint8_t expected;
  } cases[] = {
      {[] { screen::TextColor(12); }, 0x1C},      {[] { screen::TextColor(23); }, 0x97},
      {[] { screen::TextColor(44); }, 0x9C},      {[] { screen::TextBackground(6); }, 0x67},
      {[] { screen::TextBackground(13); }, 0x57}, {[] { screen::HighVideo(); }, 0x1F},
      {[] { screen::LowVideo(); }, 0x17},
  };
  for (const Case& c : cases) {
    // Set again for each case, so that none builds on the result of the one before.
    screen::SetTextAttr(0x17);
    c.apply();
    EXPECT_EQ(screen::TextAttr(), c.expected) << int(c.expected);
  }
}

TEST_F(PageTest, ExtendedKeysComeAsZeroThenScanCode) {
  // Keys within one string arrive together; the next string comes only when the program waits. So
  // KeyPressed is true after F1 and false after a, although Enter is still to come.
  UseMemoryScreen({"F1 a", "Enter"});
  EXPECT_EQ(screen::ReadKey(), 0);
  EXPECT_TRUE(screen::KeyPressed());  // the scan code waits
  EXPECT_EQ(screen::ReadKey(), 59);
  EXPECT_TRUE(screen::KeyPressed());  // 'a' was typed ahead with F1
  EXPECT_EQ(screen::ReadKey(), 'a');
  EXPECT_FALSE(screen::KeyPressed());
  EXPECT_EQ(screen::ReadKey(), 13);
  EXPECT_EQ(screen::ReadKey(), 27);  // past the script: Esc for ever
}

TEST_F(PageTest, StuffKeysReplacesWhatWaits) {
  UseMemoryScreen({"x y z"});
  EXPECT_EQ(screen::ReadKey(), 'x');
  // The high byte is the scan code and the low byte the character: 011B reads as 27, 4D00 has no
  // character and reads as 0 then 77, 1C0D reads as 13. The y and z still waiting are dropped.
  screen::StuffKeys(0x011B, 0x4D00, 0x1C0D);
  std::vector<int> codes;
  while (screen::KeyPressed()) codes.push_back(screen::ReadKey());
  EXPECT_EQ(codes, (std::vector<int>{27, 0, 77, 13}));
}

TEST_F(PageTest, DelayAdvancesTheVirtualClock) {
  screen::Delay(1000);
  screen::Delay(0);
  screen::Delay(250);
  EXPECT_EQ(backend->ClockMs(), 1250u);
}

TEST_F(PageTest, DirectPageWritesMoveNothing) {
  screen::GotoXY(7, 7);
  screen::ScreenImage image = screen::VisiblePage();
  // A cell takes two bytes, character then attribute, so bytes 0 and 1 are the top left cell.
  image[0] = 'Q';
  image[1] = 0x4F;
  screen::SetVisiblePage(image);
  EXPECT_EQ(CharAt(1, 1), 'Q');
  EXPECT_EQ(AttrAt(1, 1), 0x4F);
  EXPECT_EQ(screen::WhereX(), 7);
  screen::SetCursorShape(screen::kHiddenCursor);
  EXPECT_EQ(screen::GetCursorShape(), screen::kHiddenCursor);
}

TEST_F(PageTest, APageOfItsOwnDrawsOffTheScreenAndLeavesTheProgramsAlone) {
  screen::Window(10, 5, 30, 8);
  screen::TextColor(14);
  screen::Write(std::string_view("program"));
  screen::SetCursorShape(screen::kHiddenCursor);
  const screen::ScreenImage program = screen::VisiblePage();
  // ReadKey needs a key to return, and its wait is what makes the backend record the page shown.
  backend->AddBatch(screen::ParseKeys("Enter"));
  {
    screen::Page scratch;
    // A fresh page: blank, whole-page window, light grey, cursor home and shown.
    EXPECT_EQ(RegionText(scratch.Cells(), 10, 5, 16, 5), "       ");
    EXPECT_EQ(scratch.TextAttr(), 0x07);
    EXPECT_EQ(scratch.WhereX(), 1);
    EXPECT_EQ(scratch.CurrentWindow().x2, 80);
    EXPECT_EQ(scratch.GetCursorShape(), screen::kNormalCursor);
    scratch.Write(std::string_view("scratch\a"));
    screen::Page inner;
    inner.Write(std::string_view("inner"));
    EXPECT_EQ(RegionText(scratch.Cells(), 1, 1, 8, 1), "scratch ");
    // A copy of the program's page is a page off the screen too.
    screen::Page copy = screen::ProgramPage();
    copy.Write(std::string_view("copy\a"));
    // A wait shows the program's page; the other pages ring no bell.
    EXPECT_EQ(screen::ReadKey(), 13);
    ASSERT_EQ(backend->ShownPages().size(), 1u);
    EXPECT_EQ(backend->ShownPages()[0].page, program);
    // Seven letters from page column 10 leave the cursor at page column 17, which is column 8
    // inside the window.
    EXPECT_EQ(backend->ShownPages()[0].column, 17);
    EXPECT_EQ(backend->Bells(), 0);
  }
  EXPECT_EQ(screen::VisiblePage(), program);
  EXPECT_EQ(screen::WhereX(), 8);
  EXPECT_EQ(screen::TextAttr(), 0x0E);
  EXPECT_EQ(screen::CurrentWindow().x1, 10);
  EXPECT_EQ(screen::GetCursorShape(), screen::kHiddenCursor);
}

TEST(KeyNames, RoundTrip) {
  for (const char* name : {"Enter", "Esc", "Left", "F1", "F10", "PgDn", "Del", "q", "Q"}) {
    auto key = screen::ParseKey(name);
    ASSERT_TRUE(key) << name;
    EXPECT_EQ(screen::FormatKey(*key), name);
  }
  EXPECT_FALSE(screen::ParseKey("Nope"));
  // Inside a script an unknown name throws, where ParseKey alone returns an empty result.
  EXPECT_THROW(screen::ParseKeys("F Nope"), std::invalid_argument);
}

}  // namespace

// Drawing a screen file as the compilation run draws each one.
#include "ansi/draw.h"

#include <gtest/gtest.h>

#include "ansi/ansi.h"
#include "screen/screen.h"
#include "support/reset.h"
#include "support/support.h"

using namespace vk;

using namespace testing_support;

namespace {

const std::string E = "\x1b";

class Draw : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetModules();
    // What a user interface may leave behind: a small window, yellow on blue, a cell drawn.
    screen::Window(10, 5, 30, 8);
    screen::TextColor(14);
    screen::TextBackground(1);
    screen::Write("ui");
  }
  TempDir dir;
  ansi::DrawnPage drawn;
};

// The whole page is cleared to blanks in the current foreground on black, whatever window
// was set; the file's own colours start from the interpreter's.
TEST_F(Draw, PreparesTheWholePageAsTheRunDoes) {
  WriteText("A.ANS", "Hi" + E + "[2J");
  ASSERT_TRUE(ansi::DrawScreenFile("a.ans", drawn));
  EXPECT_EQ(RegionText(drawn.page, 1, 1, 4, 1), "Hi  ");
  EXPECT_EQ(RegionAttrs(drawn.page, 1, 1, 4, 1), "07070E0E");
  EXPECT_EQ(RegionText(drawn.page, 10, 5, 12, 5), "   ");
  EXPECT_EQ(RegionAttrs(drawn.page, 78, 25, 80, 25), "0E0E0E");
  EXPECT_TRUE(drawn.cleared);
  EXPECT_TRUE(drawn.page == screen::VisiblePage());
  screen::Rect w = screen::CurrentWindow();
  EXPECT_EQ((std::vector<int>{w.x1, w.y1, w.x2, w.y2}), (std::vector<int>{1, 1, 80, 25}));
}

// The cleared flag is the file's own; the colours and a pending sequence carry over.
TEST_F(Draw, ClearedFlagIsPerFileAndStateCarriesOver) {
  WriteText("ONE.ANS", E + "[2J" + E + "[1;31mR" + E + "[4");
  WriteText("TWO.ANS", "4mB");
  ASSERT_TRUE(ansi::DrawScreenFile("ONE.ANS", drawn));
  EXPECT_TRUE(drawn.cleared);
  ASSERT_TRUE(ansi::DrawScreenFile("TWO.ANS", drawn));
  EXPECT_FALSE(drawn.cleared);
  EXPECT_EQ(RegionText(drawn.page, 1, 1, 2, 1), "B ");
  EXPECT_EQ(RegionAttrs(drawn.page, 1, 1, 2, 1), "1C0C");
}

TEST_F(Draw, FileThatCannotBeOpenedLeavesTheCaptureAndClearsThePage) {
  WriteText("A.ANS", "kept");
  ASSERT_TRUE(ansi::DrawScreenFile("A.ANS", drawn));
  ansi::DrawnPage before = drawn;
  EXPECT_FALSE(ansi::DrawScreenFile("MISSING.ANS", drawn));
  EXPECT_TRUE(drawn.page == before.page);
  EXPECT_EQ(drawn.cleared, before.cleared);
  EXPECT_EQ(RegionText(1, 1, 4, 1), "    ");
}

TEST_F(Draw, BytesInMemoryDrawAsTheirFile) {
  const std::string content = E + "[5;3H" + E + "[1;33;44mMenu\x06x" + E + "[2J" + E + "[s";
  WriteText("M.ANS", content);
  ASSERT_TRUE(ansi::DrawScreenFile("M.ANS", drawn));
  ansi::DrawnPage fromFile = drawn;
  ansi::State stateAfterFile = ansi::Snapshot();

  ResetModules();
  screen::Window(10, 5, 30, 8);
  screen::TextColor(14);
  screen::TextBackground(1);
  screen::Write("ui");
  Bytes bytes = ToBytes(content);
  ansi::DrawScreenBytes(bytes, drawn);
  EXPECT_TRUE(drawn.page == fromFile.page);
  EXPECT_EQ(drawn.cleared, fromFile.cleared);
  EXPECT_EQ(ansi::Snapshot().savedRow, stateAfterFile.savedRow);
  EXPECT_EQ(RegionText(drawn.page, 3, 5, 8, 5), "Menu  ");
}

}  // namespace

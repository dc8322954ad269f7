/*
 * Checks the main frame cell by cell, then a window drawn over it. Each test starts from reset
 * modules and default colours, draws the frame and compares regions of the visible page with text
 * built by hand. The second test keeps a copy of the page with the frame alone, which closing the
 * window must bring back exactly.
 */
#include "driver/screens.h"

#include <gtest/gtest.h>

#include "support/reset.h"
#include "support/support.h"
#include "windowkit/windowkit.h"

using namespace vk;

using namespace testing_support;

namespace {

class MainScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetModules();
    windowkit::SetDefaultColours();
  }
};

std::string ExpectedFrame() {
  auto row = [](const std::string& s) { return s; };
  std::string out = row("\xD5" + std::string(78, '\xCD') + "\xB8");
  // The inside of the row is 78 cells: 6 shaded, 45 of title with its blanks, and 27 shaded.
  out += "\n\xB3" + std::string(6, '\xB0') + " Vurnakel - Fast menus compiler for QuickBBS " +
         std::string(27, '\xB0') + "\xB3";
  out += "\n\xC6" + std::string(78, '\xCD') + "\xB5";
  for (int r = 4; r <= 23; ++r) out += "\n\xB3" + std::string(78, ' ') + "\xB3";
  out += "\n\xC0" + std::string(78, '\xC4') + "\xD9";
  return out;
}

TEST_F(MainScreen, FrameRowByRow) {
  // Row 25 is written first, so the later check shows that drawing the frame leaves it alone.
  screen::GotoXY(1, 25);
  screen::Write("row 25 stays");
  screen::GotoXY(1, 1);
  driver::DrawMainFrame();
  EXPECT_EQ(RegionText(1, 1, 80, 24), ExpectedFrame());
  std::string bright;
  for (int r = 1; r <= 24; ++r)
    bright += (r > 1 ? "\n" : "") + [] {
      std::string s;
      for (int c = 0; c < 80; ++c) s += "0F";
      return s;
    }();
  EXPECT_EQ(RegionAttrs(1, 1, 80, 24), bright);
  EXPECT_EQ(RegionText(1, 25, 12, 25), "row 25 stays");
  EXPECT_EQ(screen::WhereX(), 15);
  EXPECT_EQ(screen::WhereY(), 2);
}

TEST_F(MainScreen, CompilerWindowShadowFallsOnTheFrameAndClosingGivesItBack) {
  driver::DrawMainFrame();
  screen::ScreenImage frameOnly = screen::VisiblePage();
  windowkit::OpenWindow(7, 2, 76, 6, "[ VURNAKEL ]");
  // The window covers columns 7 to 76 and rows 2 to 6. Its shadow lies two columns right and one
  // row down.
  EXPECT_EQ(RegionText(77, 3, 78, 6), "\xB0\xB0\n\xB0\xB0\n\xB0\xB0\n\xB0\xB0");
  EXPECT_EQ(RegionAttrs(77, 3, 78, 6), "0808\n0808\n0808\n0808");
  // The shadow's bottom row runs from column 9 to 78, which is 70 cells.
  EXPECT_EQ(RegionText(9, 7, 78, 7), std::string(70, '\xB0'));
  EXPECT_EQ(RegionText(79, 3, 80, 7), "\xCD\xB5\n \xB3\n \xB3\n \xB3\n \xB3");  // untouched
  EXPECT_EQ(RegionText(1, 7, 8, 7), "\xB3       ");
  driver::CloseMainWindow();
  EXPECT_EQ(screen::VisiblePage(), frameOnly);
  EXPECT_EQ(windowkit::SaveDepth(), 0);
}

}  // namespace

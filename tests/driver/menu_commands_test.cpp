// The selection commands as the menu runs them: Tag Files over the driver's main frame,
// and a list file written by List and read back by the start-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/screens.h"
#include "screen/screen.h"
#include "selection/selection.h"
#include "selection/typing.h"
#include "session/session.h"
#include "support/reset.h"
#include "support/support.h"
#include "windowkit/windowkit.h"

using namespace vk;

using namespace testing_support;

namespace {

// Builds expected text cell by cell: Repeat("0F", 21) gives the 42 hex digits of 21 attribute
// cells. A count of 0 gives an empty string.
std::string Repeat(std::string_view cell, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += cell;
  return out;
}

class TagFilesMenu : public ::testing::Test {
 protected:
  // The screen and the stack of saved windows belong to their modules, not to the fixture, so each
  // test has to start from a reset.
  void SetUp() override { ResetModules(); }
  // n entries, N001 to N00n, all tagged.
  void Fill(int n) {
    // FileTable is filled from entry 1, not 0. The name is "N00" plus the number, so the N00n form
    // holds for n up to 9.
    for (int e = 1; e <= n; ++e) {
      session::SetName(session_.FileTable[e], "N00" + std::to_string(e));
      session_.FileTable[e].tagged = 1;
    }
    // Both counts are set by hand and must agree with the flags set above. The test of five
    // entries relies on this when it expects 5 - 2 = 3 to stay tagged.
    session_.FoundCount = n;
    session_.TaggedCount = n;
  }
  session::Session session_;
};

// The session is left empty, so the one scripted key goes to the notice and exactly one page is
// shown before the old screen returns.
TEST_F(TagFilesMenu, CommandWithoutFilesShowsTheNotice) {
  screen::MemoryBackend& mem = UseMemoryScreen({"x"});
  const screen::ScreenImage before = screen::VisiblePage();
  selection::TagFilesCommand(session_, driver::DrawMainFrame);
  ASSERT_EQ(mem.ShownPages().size(), 1u);
  const screen::ScreenImage& page = mem.ShownPages()[0].page;
  EXPECT_NE(RegionText(page, 20, 9, 60, 9).find("[ NO FILES ]"), std::string::npos);
  EXPECT_EQ(RegionText(page, 22, 11, 40, 11), "No Files To Tag !!!");
  EXPECT_EQ(screen::VisiblePage(), before);
  EXPECT_EQ(windowkit::SaveDepth(), 0);
}

TEST_F(TagFilesMenu, CommandCountsTheTaggedEntriesOverTheMainFrame) {
  Fill(5);
  // Entries 2 and 4 lose their tags, which shows that Space also moves on by one: Down to 2, Space
  // untags it and goes to 3, Down to 4, Space untags it. Four keys give five pages, one before
  // each key and one for the wait that ends the screen.
  screen::MemoryBackend& mem = UseMemoryScreen(OneByOne("Down Space Down Space"));
  const screen::ScreenImage before = screen::VisiblePage();
  selection::TagFilesCommand(session_, driver::DrawMainFrame);
  EXPECT_EQ(session_.TaggedCount, 3);
  EXPECT_EQ(session_.FileTable[2].tagged, 0);
  EXPECT_EQ(session_.FileTable[4].tagged, 0);
  EXPECT_EQ(mem.ShownPages().size(), 5u);  // no wait after the tag screen
  const screen::ScreenImage& first = mem.ShownPages()[0].page;
  EXPECT_EQ(RegionText(first, 80, 3, 80, 4), "\xB5\n\xB3");  // the main frame behind
  EXPECT_EQ(RegionText(first, 1, 24, 2, 24), "\xC0\xC4");
  EXPECT_EQ(screen::VisiblePage(), before);
  EXPECT_EQ(windowkit::SaveDepth(), 0);
}

TEST_F(TagFilesMenu, UntaggingEverythingShowsNoFilesSelected) {
  Fill(2);
  screen::MemoryBackend& mem = UseMemoryScreen(OneByOne("Space Space"));
  // The notice waits for a key of its own after the tag screen has ended. Its page is the fourth,
  // after three from the tag screen.
  mem.AddBatch({{'x', 0}});  // for the notice
  const screen::ScreenImage before = screen::VisiblePage();
  selection::TagFilesCommand(session_, driver::DrawMainFrame);
  EXPECT_EQ(session_.TaggedCount, 0);
  ASSERT_EQ(mem.ShownPages().size(), 4u);
  const screen::ScreenImage& notice = mem.ShownPages()[3].page;
  std::string cleared;
  for (int row = 4; row <= 23; ++row) {
    // The region spans columns 2 to 76, hence 75 blanks. Index 5 is column 7, and the 21
    // characters of the message end at column 27, the same cells whose attributes are checked
    // below.
    std::string line(75, ' ');
    if (row == 21) line.replace(5, 21, "No Files Selected !!!");
    cleared += (row > 4 ? "\n" : "") + line;
  }
  EXPECT_EQ(RegionText(notice, 2, 4, 76, 23), cleared);
  EXPECT_EQ(RegionAttrs(notice, 7, 21, 27, 21), Repeat("0F", 21));      // high intensity
  EXPECT_EQ(RegionText(notice, 1, 1, 1, 4), "\xD5\n\xB3\n\xC6\n\xB3");  // the frame stays
  EXPECT_EQ(mem.WaitsPastScript(), 0);
  EXPECT_EQ(screen::VisiblePage(), before);
  EXPECT_EQ(windowkit::SaveDepth(), 0);
}

class ListReadBack : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetModules();
    // Five entries, 2, 3 and 5 tagged.
    const char* names[] = {"ALPHA", "BRAVO", "CHARLIE", "D", "ECHO1234"};
    for (int e = 1; e <= 5; ++e) {
      session::SetName(session_.FileTable[e], names[e - 1]);
      session_.FileTable[e].tagged = (e == 2 || e == 3 || e == 5) ? 1 : 0;
    }
    session_.FoundCount = 5;
    session_.TaggedCount = 3;
  }
  TempDir dir;
  session::Session session_;
};

TEST_F(ListReadBack, ReadingTheListBackGivesTheTaggedEntriesInOrder) {
  UseMemoryScreen({Typed("LIST") + " Enter"});
  selection::ListCommand(session_);
  // The session is emptied so that the entries checked can only come from the file. The list name
  // goes with it and must be set again before the read.
  session_ = {};
  session_.ListFileName = "LIST";
  driver::ReadListFile(session_);
  // Three of the five entries were written, so BRAVO moves from entry 2 to entry 1. A wrong count
  // stops the test here, before the entries are compared.
  ASSERT_EQ(session_.FoundCount, 3);
  EXPECT_EQ(session_.TaggedCount, 3);
  const char* names[] = {"BRAVO", "CHARLIE", "ECHO1234"};
  for (int e = 1; e <= 3; ++e) {
    EXPECT_EQ(session::NameOf(session_.FileTable[e]), names[e - 1]);
    EXPECT_EQ(session_.FileTable[e].tagged, 1);
  }
}

}  // namespace

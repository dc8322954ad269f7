// The tag screen: layout, moves and paging, flipping tags (the Tag Files command over the
// main frame is in tests/driver).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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

const std::string kHelpMove = " <\x18> <\x19> <\x1A> <\x1B> <PgDn> <PgUp> <Home> <End> - Move";
const std::string kHelpToggle = " <CR> <Space> - Toggle  <Esc> - Finish";

// Also used for attributes, where a cell is two hex digits: ten cells of "70" make 20 characters.
// A count of zero gives an empty string.
std::string Repeat(std::string_view cell, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += cell;
  return out;
}

// Pads to three digits, so 7 becomes N007 and 80 becomes N080. The size is compared first because
// 3 - digits.size() is unsigned and would wrap for longer numbers.
std::string EntryName(int e) {
  std::string digits = std::to_string(e);
  return "N" + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

// Place p of a page as its ten cells show it.
std::string Place(const screen::ScreenImage& page, int p) {
  // Places run down columns of 15 rows, the columns 12 cells apart: place 1 is at (12, 3), 15 at
  // (12, 17), 16 at (24, 3) and 75 at (60, 17). The division has to come before the
  // multiplication, as its remainder must be dropped.
  int x = (p - 1) / 15 * 12 + 12, y = (p - 1) % 15 + 3;
  return RegionText(page, x, y, x + 9, y);
}
std::string PlaceAttrs(const screen::ScreenImage& page, int p) {
  // The same geometry as in Place; the two have to change together, or text and colours would be
  // read from different cells.
  int x = (p - 1) / 15 * 12 + 12, y = (p - 1) % 15 + 3;
  return RegionAttrs(page, x, y, x + 9, y);
}
// Skips the two marker cells and cuts at the first blank, so a tagged and an untagged place give
// the same name and a blank place gives "".
std::string Trimmed(const std::string& place) {
  std::string name = place.substr(2);
  return name.substr(0, name.find(' '));
}

// The name on the one place in the selection colours; "" when none, "?" for several.
std::string Highlighted(const screen::ScreenImage& page) {
  std::string found;
  // A place counts only when all ten of its cells have the selection colours. Once found is "?" it
  // is no longer empty, so further hits leave it at "?".
  for (int p = 1; p <= 75; ++p)
    if (PlaceAttrs(page, p) == Repeat("70", 10))
      found = found.empty() ? Trimmed(Place(page, p)) : "?";
  return found;
}

class Tag : public ::testing::Test {
 protected:
  void SetUp() override { ResetModules(); }
  void Fill(int n) {
    // Starts from an empty session, as the table-driven tests call Fill repeatedly and entries of
    // an earlier round must not remain.
    session_ = {};
    for (int e = 1; e <= n; ++e) {
      session::SetName(session_.FileTable[e], EntryName(e));
      session_.FileTable[e].tagged = 1;
    }
    session_.FoundCount = n;
    session_.TaggedCount = n;
  }
  session::Session session_;
};

// Sixteen is the smallest number that needs a second column: entry 16 stands beside entry 1.
TEST_F(Tag, LayoutOfSixteenEntries) {
  Fill(16);
  // TagScreen is given the table and the number of entries, not the session, so TaggedCount can
  // stay as Fill set it.
  session_.FileTable[2].tagged = 0;
  screen::MemoryBackend& mem = UseMemoryScreen({"Esc"});
  const screen::ScreenImage before = screen::VisiblePage();
  selection::TagScreen(session_.FileTable, 16);
  ASSERT_EQ(mem.ShownPages().size(), 1u);
  const screen::ScreenImage& page = mem.ShownPages()[0].page;

  EXPECT_NE(RegionText(page, 1, 1, 75, 1).find("[ TAG FILES ]"), std::string::npos);
  EXPECT_EQ(RegionText(page, 3, 19, 2 + static_cast<int>(kHelpMove.size()), 19), kHelpMove);
  EXPECT_EQ(RegionText(page, 3, 20, 2 + static_cast<int>(kHelpToggle.size()), 20), kHelpToggle);
  std::string places;
  for (int row = 1; row <= 15; ++row) {
    // Each row is 58 cells wide, columns 12 to 69: ten for the first place, a gap of two, ten for
    // the second, and 36 blanks for the three empty columns with their gaps.
    std::string second = row == 1 ? "\xFE N016    " : std::string(10, ' ');
    std::string mark = row == 2 ? "  " : "\xFE ";
    places += (row > 1 ? "\n" : "") + mark + EntryName(row) + "    " + "  " + second +
              std::string(36, ' ');
  }
  EXPECT_EQ(RegionText(page, 12, 3, 69, 17), places);
  EXPECT_EQ(PlaceAttrs(page, 1), Repeat("70", 10));
  EXPECT_EQ(PlaceAttrs(page, 2), Repeat("07", 10));
  EXPECT_EQ(PlaceAttrs(page, 16), Repeat("07", 10));

  EXPECT_EQ(screen::VisiblePage(), before);
  EXPECT_EQ(windowkit::SaveDepth(), 0);
  // Leaving with Esc changes no tag, neither the cleared one nor the set ones.
  for (int e = 1; e <= 16; ++e) EXPECT_EQ(session_.FileTable[e].tagged, e == 2 ? 0 : 1) << e;
}

struct MoveCase {
  int n;
  const char* keys;
  const char* highlighted;
  const char* pageStart;  // the name on the first place of the page shown
};

TEST_F(Tag, MovesAndPages) {
  // A page holds 75 entries, so 80 entries give a second page of 76 to 80. Left and Right move by
  // 15 and carry across pages: four times Right from 1 gives 61, a fifth 76. A move past the end
  // stops at the last entry, so Right from 75 gives 80, not 90. In these cases PgUp leads to entry
  // 76 and PgDn to entry 1, from either page.
  const MoveCase cases[] = {
      {1, "Down", "N001", "N001"},
      {1, "Up", "N001", "N001"},
      {1, "Left", "N001", "N001"},
      {1, "Right", "N001", "N001"},
      {1, "Home", "N001", "N001"},
      {1, "End", "N001", "N001"},
      {1, "PgUp", "N001", "N001"},
      {1, "PgDn", "N001", "N001"},
      {16, "Down*14", "N015", "N001"},
      {16, "Down*15", "N016", "N001"},
      {16, "Down*16", "N016", "N001"},
      {16, "Down*14 Right", "N016", "N001"},
      {16, "End Up", "N015", "N001"},
      {16, "Right", "N016", "N001"},
      {16, "Right Left", "N001", "N001"},
      {16, "Up", "N001", "N001"},
      {16, "End", "N016", "N001"},
      {16, "Right Home", "N001", "N001"},
      {16, "x F1 Tab Ins", "N001", "N001"},
      {80, "Right*4", "N061", "N001"},
      {80, "Right*5", "N076", "N076"},
      {80, "Right*5 Left", "N061", "N001"},
      {80, "End", "N080", "N076"},
      {80, "End Home", "N001", "N001"},
      {80, "PgUp", "N076", "N076"},
      {80, "PgUp PgUp", "N076", "N076"},
      {80, "End PgUp", "N076", "N076"},
      {80, "PgDn", "N001", "N001"},
      {80, "End PgDn", "N001", "N001"},
      {80, "Down*3 PgDn", "N001", "N001"},
      {80, "Right*4 Down*14", "N075", "N001"},
      {80, "Right*4 Down*15", "N076", "N076"},
      {80, "Right*5 Up", "N075", "N001"},
      {80, "Right*4 Down*14 Right", "N080", "N076"},
      {80, "End Down", "N080", "N076"},
      {80, "End Right", "N080", "N076"},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " entries, " + c.keys);
    Fill(c.n);
    screen::MemoryBackend& mem = UseMemoryScreen(OneByOne(c.keys));
    selection::TagScreen(session_.FileTable, c.n);
    // OneByOne adds Esc as the last batch, so the last page recorded is the one left by the final
    // key of the case.
    const screen::ScreenImage& last = mem.ShownPages().back().page;
    EXPECT_EQ(Highlighted(last), c.highlighted);
    EXPECT_EQ(Trimmed(Place(last, 1)), c.pageStart);
    // The screen asked for no key after Esc.
    EXPECT_EQ(mem.WaitsPastScript(), 0);
    EXPECT_EQ(windowkit::SaveDepth(), 0);
  }
}

// The first page filled all 75 places, so the blanks show that names from it are cleared when the
// page changes.
TEST_F(Tag, SecondPageOfEightyShowsFiveEntriesAndBlanks) {
  Fill(80);
  screen::MemoryBackend& mem = UseMemoryScreen(OneByOne("Right*5"));
  selection::TagScreen(session_.FileTable, 80);
  const screen::ScreenImage& page = mem.ShownPages().back().page;
  std::string want;
  for (int row = 1; row <= 15; ++row) {
    if (row > 1) want += '\n';
    want += (row <= 5 ? "\xFE " + EntryName(75 + row) + "    " : std::string(10, ' ')) +
            std::string(48, ' ');
  }
  EXPECT_EQ(RegionText(page, 12, 3, 69, 17), want);
}

struct FlipCase {
  int n;
  const char* keys;
  int flipped;  // the entry whose tag changed
  const char* highlighted;
  const char* pageStart;
};

TEST_F(Tag, SpaceAndEnterFlipTheTagAndMoveDown) {
  // Every entry starts tagged, so a flip leaves 0. On the last entry the selection stays put; at
  // entry 75 of 80 the step down turns the page.
  const FlipCase cases[] = {
      {1, "Space", 1, "N001", "N001"},
      {16, "Enter", 1, "N002", "N001"},
      {16, "Down*14 Space", 15, "N016", "N001"},
      {16, "End Space", 16, "N016", "N001"},
      {80, "Right*4 Down*14 Space", 75, "N076", "N076"},
  };
  for (const FlipCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " entries, " + c.keys);
    Fill(c.n);
    screen::MemoryBackend& mem = UseMemoryScreen(OneByOne(c.keys));
    selection::TagScreen(session_.FileTable, c.n);
    for (int e = 1; e <= c.n; ++e)
      ASSERT_EQ(session_.FileTable[e].tagged, e == c.flipped ? 0 : 1) << e;
    const screen::ScreenImage& last = mem.ShownPages().back().page;
    EXPECT_EQ(Highlighted(last), c.highlighted);
    EXPECT_EQ(Trimmed(Place(last, 1)), c.pageStart);
    // The flipped entry without its marker, where it is on the page shown.
    if (c.n == 16) {
      // On the first page place and entry numbers are equal, so the entry number serves as the
      // place. Entry 75 of 80 is off the screen by then, as the second page is shown.
      EXPECT_EQ(Place(last, c.flipped), "  " + EntryName(c.flipped) + "    ");
    }
  }
}

TEST_F(Tag, AnUntaggedEntryBecomesTaggedWithOne) {
  Fill(1);
  session_.FileTable[1].tagged = 0;
  UseMemoryScreen(OneByOne("Space"));
  selection::TagScreen(session_.FileTable, 1);
  EXPECT_EQ(session_.FileTable[1].tagged, 1);
  // Any non-zero value counts as tagged: 9 goes to 0 and then to 1, not back to 9. With one entry
  // the move down stays on it, so both keys meet the same tag.
  session_.FileTable[1].tagged = 9;
  UseMemoryScreen(OneByOne("Space Space"));
  selection::TagScreen(session_.FileTable, 1);
  EXPECT_EQ(session_.FileTable[1].tagged, 1);
}

}  // namespace

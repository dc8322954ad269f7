// The menu bar: a horizontal bar and a vertical list, hot keys, arrows and the hand-over.
#include <gtest/gtest.h>

#include <stdexcept>

#include "screen/screen.h"
#include "support/reset.h"
#include "support/support.h"
#include "windowkit/kit_test_support.h"
#include "windowkit/windowkit.h"

using namespace vk;

namespace {

using namespace windowkit;
using testing_support::RegionAttrs;
using testing_support::RegionText;

// Differs from the window, hot-key and selection attributes of kDistinct, so a cell the menu never
// touched can be told from one it drew.
constexpr std::uint8_t kFill = 0x17;

// Fills the places from index 0 and leaves the rest as MenuItems creates them. The number of texts
// is not handed on, so the count written beside each list has to be kept in step by hand.
MenuItems Items(std::initializer_list<const char*> texts) {
  MenuItems items;
  std::size_t i = 0;
  for (const char* t : texts) items[i++] = t;
  return items;
}

// A menu as a caller sets it up: the items, the window, and the region the test reads.
struct Menu {
  MenuItems items;
  int count;
  bool vertical;
  screen::Rect window;
  // Page coordinates, both ends included. A bar read from column 9 to 79 therefore needs a text of
  // exactly 71 characters, and the 8 by 3 region of the list needs three rows of 8 joined by line
  // breaks.
  screen::Rect region;
  const char* text;  // the region after drawing, '.' for cells left as they were
};

// The main menu bar inside the compiler window: window 9,3,79,5; the bar on page row 4.
const Menu kMain{Items({"Files", "Tag Files", "Compile", "Remove", "List", "Help", "Quit"}),
                 7,
                 false,
                 {9, 3, 79, 5},
                 {9, 4, 79, 4},
                 "..Files....Tag Files....Compile....Remove....List....Help....Quit......"};
// Items 2 and 5 share their first letter.
const Menu kTwoS{Items({"Files", "Save", "Copy", "List", "Send"}),
                 5,
                 false,
                 {9, 3, 79, 5},
                 {9, 4, 79, 4},
                 "..Files....Save....Copy....List....Send................................"};
// The list starts inside its window, not at the corner: Alpha stands at page column 32, row 7,
// which is column 3, row 3 of the window at 30,5. The region keeps a margin of dots so that a
// highlight wider than its text would show.
const Menu kList{Items({"Alpha", "Beta", "Gamma"}),
                 3,
                 true,
                 {30, 5, 50, 12},
                 {31, 7, 38, 9},
                 ".Alpha..\n"
                 ".Beta...\n"
                 ".Gamma.."};

// Highlighted item k of each menu: s selection colours, H hot-key letter, w window text.
const char* const kMainShown[] = {
    nullptr,
    "..sssss....Hwwwwwwww....Hwwwwww....Hwwwww....Hwww....Hwww....Hwww......",
    "..Hwwww....sssssssss....Hwwwwww....Hwwwww....Hwww....Hwww....Hwww......",
    "..Hwwww....Hwwwwwwww....sssssss....Hwwwww....Hwww....Hwww....Hwww......",
    "..Hwwww....Hwwwwwwww....Hwwwwww....ssssss....Hwww....Hwww....Hwww......",
    "..Hwwww....Hwwwwwwww....Hwwwwww....Hwwwww....ssss....Hwww....Hwww......",
    "..Hwwww....Hwwwwwwww....Hwwwwww....Hwwwww....Hwww....ssss....Hwww......",
    "..Hwwww....Hwwwwwwww....Hwwwwww....Hwwwww....Hwww....Hwww....ssss......",
};
// As in the other tables, index 0 is a null placeholder, so the index equals the item number that
// RunMenu reports. The highlighted item is all s: its first letter loses the hot-key colour while
// it is selected.
const char* const kTwoSShown[] = {
    nullptr,
    "..sssss....Hwww....Hwww....Hwww....Hwww................................",
    "..Hwwww....ssss....Hwww....Hwww....Hwww................................",
    "..Hwwww....Hwww....ssss....Hwww....Hwww................................",
    "..Hwwww....Hwww....Hwww....ssss....Hwww................................",
    "..Hwwww....Hwww....Hwww....Hwww....ssss................................",
};
// One string holds all three rows, since moving the highlight changes two of them: the old item
// gets its hot-key letter back and the new one turns to s.
const char* const kListShown[] = {
    nullptr,
    ".sssss..\n.Hwww...\n.Hwwww..",
    ".Hwwww..\n.ssss...\n.Hwwww..",
    ".Hwwww..\n.Hwww...\n.sssss..",
};

// The cases use designated initialisers, which must follow the order of declaration, so reordering
// these fields stops the table from compiling.
struct MenuCase {
  const char* name;
  const Menu* menu;
  bool handOver;
  // The item highlighted when the menu opens, counted from 1.
  std::uint8_t selection;
  std::vector<std::string> keys;
  // What selection must hold afterwards: the chosen item, or 0 when the menu was left without a
  // choice.
  std::uint8_t want;
  const char* shown;            // attributes of the region at the end
  std::vector<int> after = {};  // the codes ReadKey gives next
};

class MenuTest : public ::testing::Test {
 protected:
  // Keeps scheme, window and saved pages of one test from reaching the next.
  void SetUp() override { testing_support::ResetModules(); }
};

// Runs each case from a fresh screen through RunMenu, then checks four things: the result, the
// drawn region, that the scripted keys were enough, and which key codes are left for the next
// reader.
TEST_F(MenuTest, RunMenuCases) {
  // A letter owned by one item chooses it at once, but a shared letter only moves the highlight.
  // So "s Right Enter" on kTwoS goes from 1 to 2, then to 3, and returns 3, while "Left s Enter"
  // wraps from 1 to 5 and comes back to 2. The highlight and the result can differ: "Right Esc"
  // from 5 leaves item 6 highlighted and returns 0. In the hand-over cases an arrow is left as two
  // codes, 0 and then 77 for Right or 75 for Left, followed by 13 for Enter.
  const MenuCase cases[] = {
      {.name = "F chooses Files at once",
       .menu = &kMain,
       .handOver = false,
       .selection = 1,
       .keys = {"F"},
       .want = 1,
       .shown = kMainShown[1]},
      {.name = "f from Remove chooses Files",
       .menu = &kMain,
       .handOver = false,
       .selection = 4,
       .keys = {"f"},
       .want = 1,
       .shown = kMainShown[1]},
      {.name = "q chooses Quit",
       .menu = &kMain,
       .handOver = false,
       .selection = 1,
       .keys = {"q"},
       .want = 7,
       .shown = kMainShown[7]},
      {.name = "Right then Enter",
       .menu = &kMain,
       .handOver = false,
       .selection = 1,
       .keys = {"Right Enter"},
       .want = 2,
       .shown = kMainShown[2]},
      {.name = "Left on the first item wraps to the last",
       .menu = &kMain,
       .handOver = false,
       .selection = 1,
       .keys = {"Left Enter"},
       .want = 7,
       .shown = kMainShown[7]},
      {.name = "Right on the last item wraps to the first",
       .menu = &kMain,
       .handOver = false,
       .selection = 7,
       .keys = {"Right Enter"},
       .want = 1,
       .shown = kMainShown[1]},
      {.name = "Up in a bar changes nothing",
       .menu = &kMain,
       .handOver = false,
       .selection = 3,
       .keys = {"Up Enter"},
       .want = 3,
       .shown = kMainShown[3]},
      {.name = "Down in a bar chooses the highlighted item",
       .menu = &kMain,
       .handOver = false,
       .selection = 3,
       .keys = {"Right", "Down"},
       .want = 4,
       .shown = kMainShown[4]},
      {.name = "Esc returns 0, the highlight stays drawn",
       .menu = &kMain,
       .handOver = false,
       .selection = 5,
       .keys = {"Right Esc"},
       .want = 0,
       .shown = kMainShown[6]},
      {.name = "other keys are ignored",
       .menu = &kMain,
       .handOver = false,
       .selection = 2,
       .keys = {"x 1 Space Tab F1 PgDn Home Enter"},
       .want = 2,
       .shown = kMainShown[2]},
      {.name = "hand-over is for lists only",
       .menu = &kMain,
       .handOver = true,
       .selection = 2,
       .keys = {"Right Enter"},
       .want = 3,
       .shown = kMainShown[3]},
      {.name = "a shared letter highlights its first item and waits",
       .menu = &kTwoS,
       .handOver = false,
       .selection = 1,
       .keys = {"s Right Enter"},
       .want = 3,
       .shown = kTwoSShown[3]},
      {.name = "the shared letter again leaves the highlight",
       .menu = &kTwoS,
       .handOver = false,
       .selection = 1,
       .keys = {"s", "S", "Enter"},
       .want = 2,
       .shown = kTwoSShown[2]},
      {.name = "from the second S item the letter goes to the first",
       .menu = &kTwoS,
       .handOver = false,
       .selection = 1,
       .keys = {"Left s Enter"},
       .want = 2,
       .shown = kTwoSShown[2]},
      {.name = "the second S item by the arrows",
       .menu = &kTwoS,
       .handOver = false,
       .selection = 1,
       .keys = {"Left Enter"},
       .want = 5,
       .shown = kTwoSShown[5]},
      {.name = "Down moves in a list",
       .menu = &kList,
       .handOver = false,
       .selection = 1,
       .keys = {"Down Enter"},
       .want = 2,
       .shown = kListShown[2]},
      {.name = "Up on the first item wraps to the last",
       .menu = &kList,
       .handOver = false,
       .selection = 1,
       .keys = {"Up Enter"},
       .want = 3,
       .shown = kListShown[3]},
      {.name = "Down on the last item wraps to the first",
       .menu = &kList,
       .handOver = false,
       .selection = 3,
       .keys = {"Down Enter"},
       .want = 1,
       .shown = kListShown[1]},
      {.name = "Left and Right change nothing without hand-over",
       .menu = &kList,
       .handOver = false,
       .selection = 2,
       .keys = {"Left Right Enter"},
       .want = 2,
       .shown = kListShown[2]},
      {.name = "hot key in a list",
       .menu = &kList,
       .handOver = false,
       .selection = 1,
       .keys = {"g"},
       .want = 3,
       .shown = kListShown[3]},
      {.name = "Esc in a list",
       .menu = &kList,
       .handOver = false,
       .selection = 2,
       .keys = {"Esc"},
       .want = 0,
       .shown = kListShown[2]},
      {.name = "hand-over Right queues Esc, Right and Enter; typed-ahead keys go",
       .menu = &kList,
       .handOver = true,
       .selection = 2,
       .keys = {"Right Q W Enter"},
       .want = 0,
       .shown = kListShown[2],
       .after = {0, 77, 13}},
      {.name = "hand-over Left",
       .menu = &kList,
       .handOver = true,
       .selection = 1,
       .keys = {"Left"},
       .want = 0,
       .shown = kListShown[1],
       .after = {0, 75, 13}},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new back-end for each case, so that neither leftover keys nor the count of waits carries
    // over from the case before.
    kit_test::RecordingBackend& backend = kit_test::UseRecordingScreen(c.keys);
    ResetWindowKit();
    SetColours(kit_test::kDistinct);
    kit_test::FillPage('.', kFill);
    const Menu& m = *c.menu;
    // Set after the page is filled, because the menu draws relative to this window while the
    // region below is read in page coordinates.
    screen::Window(m.window.x1, m.window.y1, m.window.x2, m.window.y2);
    const MenuItems items = m.items;

    // RunMenu takes the starting item and gives its result through the same variable, so the
    // constant case needs a copy.
    std::uint8_t selection = c.selection;
    RunMenu(4, m.items, m.count, m.vertical, c.handOver, selection);

    EXPECT_EQ(selection, c.want);
    EXPECT_EQ(RegionText(m.region.x1, m.region.y1, m.region.x2, m.region.y2), m.text);
    // The expected values follow from kDistinct: selection 14 on 5 is 0x5E, window text 10 on 1 is
    // 0x1A, and the hot key puts colour 9 on the window background 1, giving 0x19.
    EXPECT_EQ(RegionAttrs(m.region.x1, m.region.y1, m.region.x2, m.region.y2),
              kit_test::Attrs(c.shown, {{'.', kFill}, {'s', 0x5E}, {'H', 0x19}, {'w', 0x1A}}));
    EXPECT_TRUE(items == m.items);
    // Zero means the menu returned without asking for a key beyond the script. It has to be
    // checked before the reads below, since the last of them raises the count to 1.
    EXPECT_EQ(backend.WaitsPastScript(), 0);
    std::vector<int> after;
    // Reads only as many codes as the case expects, so a surplus is not noticed here but by the
    // KeyPressed check. In the case "Right Q W Enter" that check fails if any of the typed-ahead
    // keys survives.
    for (std::size_t i = 0; i < c.after.size(); ++i) after.push_back(screen::ReadKey());
    EXPECT_EQ(after, c.after);
    // Nothing else is left: the next read finds the script used up.
    EXPECT_FALSE(screen::KeyPressed());
    EXPECT_EQ(screen::ReadKey(), 27);
    EXPECT_EQ(backend.WaitsPastScript(), 1);
  }
}

// Checks the pages in between, which the case table cannot see because it reads the screen only
// after the menu has returned.
TEST_F(MenuTest, EachWaitShowsTheCurrentHighlight) {
  kit_test::RecordingBackend& backend = kit_test::UseRecordingScreen({"Right Right Enter"});
  SetColours(kit_test::kDistinct);
  kit_test::FillPage('.', kFill);
  screen::Window(9, 3, 79, 5);
  std::uint8_t selection = 1;
  RunMenu(4, kMain.items, kMain.count, false, false, selection);
  // Three keys make three waits, even though they were scripted as one batch, and Enter adds no
  // fourth page. ASSERT stops the test here, because the loop below indexes the first three
  // records.
  ASSERT_EQ(backend.seen().size(), 3u);
  const std::map<char, std::uint8_t> legend{{'.', kFill}, {'s', 0x5E}, {'H', 0x19}, {'w', 0x1A}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "wait " << i + 1);
    // Each page is recorded before its key is read: wait 1 still shows item 1, wait 2 shows item 2
    // after the first Right, and wait 3 shows item 3.
    EXPECT_EQ(kit_test::ImageAttrs(backend.seen()[i].page, 9, 4, 79, 4),
              kit_test::Attrs(kMainShown[i + 1], legend));
  }
}

// Bad arguments must end in a logic_error; no keys are scripted, as the menu should never get as
// far as waiting.
TEST_F(MenuTest, CountOutOfRangeFailsLoudly) {
  std::uint8_t selection = 1;
  EXPECT_THROW(RunMenu(4, kMain.items, 0, false, false, selection), std::logic_error);
  EXPECT_THROW(RunMenu(4, kMain.items, 21, false, false, selection), std::logic_error);
  // A copy, because kMain is shared by the other tests. The count of 7 is valid here, so the
  // 51-character text is the only thing that can be refused.
  MenuItems tooLong = kMain.items;
  tooLong[0] = std::string(51, 'F');
  EXPECT_THROW(RunMenu(4, tooLong, 7, false, false, selection), std::logic_error);
}

}  // namespace

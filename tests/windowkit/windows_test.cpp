// Saved pages, framed windows, the colour scheme and the disk-error notice.
#include <sys/stat.h>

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
using kit_test::Attrs;
using kit_test::Glyphs;
using testing_support::RegionAttrs;
using testing_support::RegionText;

constexpr std::uint8_t kFill = 0x17;  // the page under the windows: '.' white on blue

class WindowsTest : public ::testing::Test {
 protected:
  // Several tests push pages or place the cursor without any preparation, so they rely on this
  // reset for an empty save stack and a window that covers the page.
  void SetUp() override { testing_support::ResetModules(); }
};

// ---- OpenWindow ------------------------------------------------------------------------

constexpr const char* kNoFilesText =
    ".............................................\n"
    ".╒═════════════[ NO FILES ]══════════════╕...\n"
    ".│                                       │░░.\n"
    ".│                                       │░░.\n"
    ".│                                       │░░.\n"
    ".╘═══════════════════════════════════════╛░░.\n"
    "...░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░.\n"
    ".............................................";
// Shows columns 19 to 63 and rows 8 to 15 around a frame at 20,9 to 60,13, with a margin of one
// cell. The shadow is two columns wide on the right, 61 and 62, from row 10 down, and one row high
// below, from column 22 to 62. The 12 characters of the title start at column 34.
constexpr const char* kNoFilesAttrs =
    ".............................................\n"
    ".FFFFFFFFFFFFFFTTTTTTTTTTTTFFFFFFFFFFFFFFF...\n"
    ".F                                       FSS.\n"
    ".F                                       FSS.\n"
    ".F                                       FSS.\n"
    ".FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFSS.\n"
    "...SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS.\n"
    ".............................................";
// The same region as with the shadow, so the frame and title must stay where they are and the
// shadow cells must keep the old page.
constexpr const char* kNoShadowText =
    ".............................................\n"
    ".╒═════════════[ NO FILES ]══════════════╕...\n"
    ".│                                       │...\n"
    ".│                                       │...\n"
    ".│                                       │...\n"
    ".╘═══════════════════════════════════════╛...\n"
    ".............................................\n"
    ".............................................";
// Holds no S, which lets the shadow-off case leave that letter out of its legend; Attrs would
// throw if one were left in.
constexpr const char* kNoShadowAttrs =
    ".............................................\n"
    ".FFFFFFFFFFFFFFTTTTTTTTTTTTFFFFFFFFFFFFFFF...\n"
    ".F                                       F...\n"
    ".F                                       F...\n"
    ".F                                       F...\n"
    ".FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF...\n"
    ".............................................\n"
    ".............................................";

// Picture and legend are separate so that one picture can serve several schemes. The rows are
// initialised by position, so the order of the fields matters.
struct WindowCase {
  const char* name;
  ColourScheme scheme;
  const char* text;
  const char* attrs;
  // F frame, T title, ' ' inside, S shadow.
  std::map<char, std::uint8_t> legend;
};

TEST_F(WindowsTest, OpenWindowDrawsFrameShadowAndTitle) {
  // Only the switch differs from the defaults, so any other change in the result comes from the
  // shadow.
  ColourScheme noShadow = kDefaultColours;
  noShadow.ShadowOn = 0;
  // An attribute has the background in the high digit: title 12 on 3 is 0x3C and shadow 13 on 4 is
  // 0x4D. The frame colour 27 exceeds four bits; its low four bits are 11, so on background 10 it
  // shows as 0xAB.
  const WindowCase cases[] = {
      {"default colours",
       kDefaultColours,
       kNoFilesText,
       kNoFilesAttrs,
       {{'.', kFill}, {'F', 0x0F}, {'T', 0x07}, {' ', 0x07}, {'S', 0x08}}},
      {"every setting its own colour",
       kit_test::kDistinct,
       kNoFilesText,
       kNoFilesAttrs,
       {{'.', kFill}, {'F', 0xAB}, {'T', 0x3C}, {' ', 0x1A}, {'S', 0x4D}}},
      {"shadow off",
       noShadow,
       kNoShadowText,
       kNoShadowAttrs,
       {{'.', kFill}, {'F', 0x0F}, {'T', 0x07}, {' ', 0x07}}},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test, not per case. Without this reset the page saved by the first case
    // would still be on the stack, and SaveDepth would be 2 in the second.
    testing_support::ResetModules();
    SetColours(c.scheme);
    kit_test::FillPage('.', kFill);
    const screen::ScreenImage before = screen::VisiblePage();

    OpenWindow(20, 9, 60, 13, "[ NO FILES ]");

    EXPECT_EQ(RegionText(19, 8, 63, 15), Glyphs(c.text));
    EXPECT_EQ(RegionAttrs(19, 8, 63, 15), Attrs(c.attrs, c.legend));
    int changedOutside = 0;
    for (int y = 1; y <= screen::kRows; ++y)
      for (int x = 1; x <= screen::kColumns; ++x) {
        // These cells were compared with the pictures above; the loop looks for stray writes
        // everywhere else.
        if (x >= 19 && x <= 63 && y >= 8 && y <= 15) continue;
        std::size_t i = static_cast<std::size_t>(((y - 1) * 80 + x - 1) * 2);
        // Looks at the character and the attribute, since a cell that was only recoloured counts
        // as changed too.
        if (screen::VisiblePage()[i] != before[i] || screen::VisiblePage()[i + 1] != before[i + 1])
          ++changedOutside;
      }
    EXPECT_EQ(changedOutside, 0);
    screen::Rect w = screen::CurrentWindow();
    // The active window is the whole frame, border included, so cursor position 1,1 lies on the
    // corner glyph and the free area begins at 2,2.
    EXPECT_EQ((std::array{w.x1, w.y1, w.x2, w.y2}), (std::array{20, 9, 60, 13}));
    EXPECT_EQ(screen::WhereX(), 1);
    EXPECT_EQ(screen::WhereY(), 1);
    // OpenWindow leaves the inside colour set, so text written next matches the background: 0x07
    // with the defaults, 0x1A with kDistinct.
    EXPECT_EQ(screen::TextAttr(), c.legend.at(' '));
    EXPECT_EQ(SaveDepth(), 1);
  }
}

// The varied pattern makes a restore that is shifted by a cell or loses attributes show up, which
// a uniform page would hide.
TEST_F(WindowsTest, PopScreenGivesThePageBackExactly) {
  kit_test::PatternPage();
  // Placed before OpenWindow because that call saves the cursor along with the page; 5,7 is what
  // has to come back.
  screen::GotoXY(5, 7);
  const screen::ScreenImage before = screen::VisiblePage();

  OpenWindow(10, 4, 50, 12, "[ TEST ]");
  screen::GotoXY(3, 3);
  screen::Write("inside");
  screen::SetTextAttr(0x4F);
  PopScreen();

  EXPECT_TRUE(screen::VisiblePage() == before);
  screen::Rect w = screen::CurrentWindow();
  // PopScreen sets a window of 24 rows, not the full 25 of the page.
  EXPECT_EQ((std::array{w.x1, w.y1, w.x2, w.y2}), (std::array{1, 1, 80, 24}));
  EXPECT_EQ(screen::WhereX(), 5);
  EXPECT_EQ(screen::WhereY(), 7);
  EXPECT_EQ(screen::TextAttr(), 0x4F);  // PopScreen leaves the attribute alone
  EXPECT_EQ(SaveDepth(), 0);
}

// Pages are stacked, but there is a single place for the cursor, so the inner save overwrites the
// 40,20 of the outer one.
TEST_F(WindowsTest, NestedWindowsShareOneSavedCursor) {
  kit_test::PatternPage();
  screen::GotoXY(40, 20);
  const screen::ScreenImage original = screen::VisiblePage();

  OpenWindow(5, 3, 60, 15, "[ OUTER ]");
  screen::GotoXY(3, 3);
  screen::Write("outer text");
  // Taken after the write, so the first PopScreen has to bring back the text inside the outer
  // window as well as its frame.
  const screen::ScreenImage outer = screen::VisiblePage();
  screen::GotoXY(4, 6);  // read by the inner PushScreen: relative to the outer frame
  OpenWindow(20, 8, 50, 12, "[ INNER ]");

  PopScreen();
  EXPECT_TRUE(screen::VisiblePage() == outer);
  screen::Rect w = screen::CurrentWindow();
  EXPECT_EQ((std::array{w.x1, w.y1, w.x2, w.y2}), (std::array{1, 1, 80, 24}));
  // The numbers come back, not the place. In the outer window at 5,3 the position 4,6 was page
  // cell 8,8; in the window that PopScreen sets it is page cell 4,6.
  EXPECT_EQ((std::array{screen::WhereX(), screen::WhereY()}), (std::array{4, 6}));

  PopScreen();
  EXPECT_TRUE(screen::VisiblePage() == original);
  // The page is the original one, yet the cursor is again 4,6 and not 40,20, which was lost when
  // the inner window opened.
  EXPECT_EQ((std::array{screen::WhereX(), screen::WhereY()}), (std::array{4, 6}));
  EXPECT_EQ(SaveDepth(), 0);
}

// Row 25 does not exist in the 24-row window that PopScreen sets. The saved position is dropped as
// a whole: the column 10 is not kept either, and the cursor stays at 1,1.
TEST_F(WindowsTest, SavedCursorOnRow25IsIgnoredByTheShorterWindow) {
  screen::GotoXY(10, 25);
  PushScreen();
  PopScreen();
  EXPECT_EQ((std::array{screen::WhereX(), screen::WhereY()}), (std::array{1, 1}));
}

TEST_F(WindowsTest, PushScreenAloneIsUndoneByPopScreen) {
  kit_test::PatternPage();
  const screen::ScreenImage before = screen::VisiblePage();
  PushScreen();
  // Wipes the pattern so that only a real restore can make the comparison below succeed.
  screen::ClrScr();
  PopScreen();
  EXPECT_TRUE(screen::VisiblePage() == before);
}

// A full stack must refuse another page without losing the ones it holds.
TEST_F(WindowsTest, MoreThanFivePagesFailsLoudlyAndKeepsTheStack) {
  kit_test::PatternPage();
  for (int i = 0; i < kSaveBuffers; ++i) PushScreen();
  // Makes the visible page differ from the saved ones, so a refused call that restored or drew
  // something would be noticed.
  screen::ClrScr();
  const screen::ScreenImage top = screen::VisiblePage();
  EXPECT_THROW(PushScreen(), std::logic_error);
  // This frame fits the page, so the full stack is the only reason to refuse it. OpenWindow has to
  // fail in its save step, before any drawing.
  EXPECT_THROW(OpenWindow(20, 9, 60, 13, "[ NO FILES ]"), std::logic_error);
  EXPECT_EQ(SaveDepth(), kSaveBuffers);
  EXPECT_TRUE(screen::VisiblePage() == top);
  // Popping as many times as was pushed proves that the failed calls took no slot; one more pop
  // finds the stack empty and throws.
  for (int i = 0; i < kSaveBuffers; ++i) PopScreen();
  EXPECT_THROW(PopScreen(), std::logic_error);
  EXPECT_EQ(SaveDepth(), 0);
}

TEST_F(WindowsTest, FramesOffThePageFailLoudlyBeforeDrawing) {
  struct Frame {
    int x1, y1, x2, y2;
    const char* title;
    std::uint8_t shadowOn;
    bool fits;
  };
  // The shadow adds two columns and one row: a frame ending at 78,23 reaches 80,24 and fits, 79
  // would reach column 81, and 78,24 would touch the last cell, 80,25, which is refused even
  // without a shadow. The title rows agree with a start at (x1 + x2) / 2 less half the title's
  // length: "[ok]" on columns 1 to 4 gives 2 - 2 = 0, left of the page, while columns 2 to 5 give
  // 3 - 2 = 1.
  const Frame frames[] = {
      {0, 5, 10, 9, "", 1, false},             // left of the page
      {5, 0, 10, 9, "", 1, false},             // above it
      {5, 5, 6, 9, "", 1, false},              // no inside column
      {5, 5, 9, 6, "", 1, false},              // no inside row
      {70, 20, 80, 25, "", 0, false},          // reaches the bottom-right cell
      {70, 20, 81, 24, "", 0, false},          // past the right edge
      {60, 20, 79, 23, "", 1, false},          // shadow past the right edge
      {60, 20, 78, 24, "", 1, false},          // shadow on the bottom-right cell
      {10, 5, 15, 8, "1234567", 1, false},     // title wider than the frame
      {1, 5, 4, 8, "[ok]", 1, false},          // title starts left of the page
      {1, 1, 78, 23, "[ LARGEST ]", 1, true},  // every window of the program fits here
      {1, 1, 79, 24, "", 0, true},
      {2, 5, 5, 8, "[ok]", 1, true},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(testing::Message() << f.x1 << "," << f.y1 << "," << f.x2 << "," << f.y2 << " '"
                                    << f.title << "' shadow " << int(f.shadowOn));
    // Frames that fit leave a saved page behind, so without a reset the depth checks of later rows
    // would be off.
    testing_support::ResetModules();
    ColourScheme scheme = kDefaultColours;
    scheme.ShadowOn = f.shadowOn;
    SetColours(scheme);
    kit_test::PatternPage();
    const screen::ScreenImage before = screen::VisiblePage();
    if (f.fits) {
      EXPECT_NO_THROW(OpenWindow(f.x1, f.y1, f.x2, f.y2, f.title));
      EXPECT_EQ(SaveDepth(), 1);
    } else {
      // A refused frame must leave depth and page alone, so the check has to come before both the
      // save and the drawing; a caller then has nothing to pop.
      EXPECT_THROW(OpenWindow(f.x1, f.y1, f.x2, f.y2, f.title), std::logic_error);
      EXPECT_EQ(SaveDepth(), 0);
      EXPECT_TRUE(screen::VisiblePage() == before);
    }
  }
}

// ---- ShowDiskError ---------------------------------------------------------------------

TEST_F(WindowsTest, ShowDiskErrorShowsTheNoticeForTwoSeconds) {
  // The 43 characters determine the frame: a blank and a border on each side make 47 columns, 16
  // to 62.
  const std::string message = "Fatal Error - Can Not Create Data Files !!!";
  kit_test::RecordingBackend& backend = kit_test::UseRecordingScreen();
  kit_test::FillPage('.', kFill);
  // The page to return to, taken before the notice covers it.
  const screen::ScreenImage dotted = screen::VisiblePage();

  ShowDiskError(message);

  ASSERT_EQ(backend.seen().size(), 1u);  // one wait: the delay
  const kit_test::Seen& shown = backend.seen()[0];
  // The page is recorded when the delay begins, before the clock moves; the full 2000 ms show only
  // in the final reading below.
  EXPECT_EQ(shown.clockMs, 0u);
  EXPECT_EQ(kit_test::ImageText(shown.page, 15, 10, 65, 17),
            Glyphs("...................................................\n"
                   ".╒═══════════════[ DISK ERROR ]════════════════╕...\n"
                   ".│                                             │░░.\n"
                   ".│ Fatal Error - Can Not Create Data Files !!! │░░.\n"
                   ".│                                             │░░.\n"
                   ".╘═════════════════════════════════════════════╛░░.\n"
                   "...░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░.\n"
                   "..................................................."));
  // The message has its own letter m only to make the picture readable; it has the same attribute
  // as the blank inside.
  EXPECT_EQ(kit_test::ImageAttrs(shown.page, 15, 10, 65, 17),
            Attrs("...................................................\n"
                  ".FFFFFFFFFFFFFFFFTTTTTTTTTTTTTTFFFFFFFFFFFFFFFFF...\n"
                  ".F                                             FSS.\n"
                  ".F mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm FSS.\n"
                  ".F                                             FSS.\n"
                  ".FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFSS.\n"
                  "...SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS.\n"
                  "...................................................",
                  {{'.', kFill}, {'F', 0x0F}, {'T', 0x07}, {' ', 0x07}, {'m', 0x07}, {'S', 0x08}}));
  EXPECT_EQ(backend.ClockMs(), 2000u);
  EXPECT_TRUE(backend.WaitTimes().empty());  // no key is read
  // The message also reaches the back-end as a notice, once and without the frame or padding.
  EXPECT_EQ(backend.Notices(), std::vector<std::string>{message});
  EXPECT_TRUE(screen::VisiblePage() == dotted);
  EXPECT_EQ(SaveDepth(), 0);
}

// ---- Colour scheme ---------------------------------------------------------------------

TEST_F(WindowsTest, DefaultColours) {
  // Starts from a scheme that differs in every setting, so a default that was not written would
  // stand out.
  SetColours(kit_test::kDistinct);
  SetDefaultColours();
  // Written out as numbers instead of using kDefaultColours, so that a change to that constant
  // makes this test fail.
  const ColourScheme want{7, 0, 15, 0, 7, 0, 8, 0, 0, 7, 15, 1};
  EXPECT_EQ(Colours(), want);
  EXPECT_TRUE(ShadowOn());
  UseWindowColours();
  EXPECT_EQ(screen::TextAttr(), 0x07);
  UseSelectColours();
  // Selection is colour 0 on background 7, the window colours reversed: 7 * 16 + 0 = 0x70.
  EXPECT_EQ(screen::TextAttr(), 0x70);
}

TEST_F(WindowsTest, WindowAndSelectionColoursComeFromTheScheme) {
  SetColours(kit_test::kDistinct);
  UseWindowColours();
  EXPECT_EQ(screen::TextAttr(), 0x1A);
  UseSelectColours();
  EXPECT_EQ(screen::TextAttr(), 0x5E);
  EXPECT_TRUE(ShadowOn());  // 2 counts as on
}

// A configuration file of the given size, its colour block (if it reaches that far)
// holding the bytes of kDistinct and everything else 0xEE.
testing_support::Bytes ConfigFile(std::size_t size) {
  // The filler 0xEE is not a value of the scheme, so reading from a wrong offset gives a visible
  // mismatch.
  testing_support::Bytes bytes(size, 0xEE);
  const std::uint8_t block[] = {10, 1, 27, 10, 12, 3, 13, 4, 14, 5, 9, 2};
  // The twelve bytes occupy offsets 9234 to 9245, so 9246 is the smallest size that holds them
  // all; at 9245 the last one is missing. The size test also keeps shorter files, even an empty
  // one, from being written past their end.
  for (std::size_t i = 0; i < sizeof block; ++i)
    if (9234 + i < size) bytes[9234 + i] = block[i];
  return bytes;
}

TEST_F(WindowsTest, LoadColourSchemeReadsTheColourBlock) {
  enum class Make { File, Nothing, Directory };
  struct LoadCase {
    const char* name;
    Make make;
    const char* fileName;
    std::size_t size;
    ColourScheme start;
    ColourScheme want;
  };
  const ColourScheme d = kDefaultColours, x = kit_test::kDistinct;
  // A load takes over the whole block or nothing: the file one byte short still holds eleven good
  // colour bytes, yet none may be used. The row that starts from x shows that a missing file keeps
  // the current scheme and does not bring back the defaults.
  const LoadCase cases[] = {
      {"one whole record", Make::File, "vizurare.cfg", 9246, d, x},
      {"longer file: only the first record counts", Make::File, "vizurare.cfg", 9400, d, x},
      {"name matched without regard to case", Make::File, "VIZURARE.CFG", 9246, d, x},
      {"one byte short keeps the defaults", Make::File, "vizurare.cfg", 9245, d, d},
      {"empty file keeps the defaults", Make::File, "vizurare.cfg", 0, d, d},
      {"missing file keeps the defaults", Make::Nothing, "", 0, d, d},
      {"missing file keeps a scheme set before", Make::Nothing, "", 0, x, x},
      {"a directory of that name keeps the defaults", Make::Directory, "vizurare.cfg", 0, d, d},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew for each case, so a file written for one case cannot turn up in the cases where
    // it should be missing.
    testing_support::TempDir dir;
    kit_test::RecordingBackend& backend = kit_test::UseRecordingScreen();
    ResetWindowKit();
    // Comes after the reset, because this is the scheme that a failed load has to leave in place.
    SetColours(c.start);
    if (c.make == Make::File) {
      testing_support::Bytes bytes = ConfigFile(c.size);
      if (c.size > 9246) bytes[9300] = 0x42;  // beyond the record: never read as colours
      testing_support::WriteBytes(dir / c.fileName, bytes);
    }
    // The name exists but cannot be read as a file, which must count the same as a missing one.
    if (c.make == Make::Directory) ::mkdir((dir / c.fileName).c_str(), 0755);
    kit_test::PatternPage();
    const screen::ScreenImage before = screen::VisiblePage();

    LoadColourScheme();

    EXPECT_EQ(Colours(), c.want);
    EXPECT_TRUE(screen::VisiblePage() == before);  // shows nothing
    // Success and failure are equally quiet: no wait and no notice, even for a short file or a
    // directory.
    EXPECT_TRUE(backend.seen().empty());
    EXPECT_TRUE(backend.Notices().empty());
  }
}

}  // namespace

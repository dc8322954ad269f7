/*
 * Pins down how the ANSI interpreter turns bytes into cells, attributes, cursor moves and carried
 * state. Most tests feed bytes to the program-wide interpreter and read the visible page back; two
 * tables cover cursor and colour sequences. Later tests check that a separate interpreter shares
 * nothing with it, what passes from one rendered file to the next, and that feeding whole runs
 * equals feeding single bytes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <tuple>

#include "ansi/ansi.h"
#include "screen/screen.h"
#include "support/reset.h"
#include "support/support.h"

using namespace vk;

using namespace testing_support;

namespace {

const std::string E = "\x1b";

class Interpreter : public ::testing::Test {
 protected:
  // The page and the interpreter are shared by the whole program, so without this a colour or
  // half-read sequence would leak into the next test.
  void SetUp() override { ResetModules(); }
  // Bytes go in one at a time, and a sequence cut off at the end of one call goes on in the next.
  // The runs of text are covered by TextRuns at the end.
  static void Feed(std::string_view bytes) {
    for (char c : bytes) ansi::FeedByte(static_cast<std::uint8_t>(c));
  }
};

// Bytes fed from the initial state, starting with the cursor at column 3 of row 4.
struct CursorCase {
  const char* name;
  std::string input;
  std::string row4;  // columns 1-12 of row 4 afterwards
  int x, y;          // cursor afterwards
};

// GoogleTest picks this up when it prints a parameter, so a failure shows the case name and not
// raw escape bytes.
void PrintTo(const CursorCase& c, std::ostream* os) {
  *os << c.name;
}

class CursorCases : public Interpreter, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(CursorCases, PageAndCursor) {
  const CursorCase& c = GetParam();
  screen::GotoXY(3, 4);
  Feed(c.input);
  // The row tells a consumed sequence from a refused one: the first leaves it blank, the second
  // shows up as text from column 3 on.
  EXPECT_EQ(RegionText(1, 4, 12, 4), c.row4);
  EXPECT_EQ(screen::WhereX(), c.x);
  EXPECT_EQ(screen::WhereY(), c.y);
}

const std::string kBlank12(12, ' ');

// Absolute moves off the page are ignored, relative ones stop at the edge. A three-digit parameter
// is printed, yet the command still runs with its default: ESC[100C fills columns 3 to 8, leaves
// the cursor at 9 and moves it one on to 10. ESC[5;100H prints ESC[100H, then goes to row 5,
// column 1. Byte 6 and byte 11 each show a blank and blank the next character too, so in "\x06AB"
// only B appears, at column 5, and a newline after byte 11 moves no line.
INSTANTIATE_TEST_SUITE_P(
    Table, CursorCases,
    ::testing::Values(
        CursorCase{"HomeH", E + "[H", kBlank12, 1, 1},
        CursorCase{"HomeEmptyFirst", E + "[;H", kBlank12, 1, 1},
        CursorCase{"EmptyRowThenColumn", E + "[;5H", kBlank12, 5, 1},
        CursorCase{"EmptyMiddle", E + "[5;;7H", kBlank12, 1, 5},
        CursorCase{"LowerF", E + "[10;20f", kBlank12, 20, 10},
        CursorCase{"RowTooLarge", E + "[30;10H", kBlank12, 3, 4},
        CursorCase{"ColumnTooLarge", E + "[10;90H", kBlank12, 3, 4},
        CursorCase{"ThreeDigitMove", E + "[100C", "  \x1b[100C    ", 10, 4},
        CursorCase{"ThreeDigitColumn", E + "[5;100H", "  \x1b[100H    ", 1, 5},
        CursorCase{"UpZero", E + "[0A", kBlank12, 3, 4},
        CursorCase{"UpDefault", E + "[A", kBlank12, 3, 3},
        CursorCase{"UpClamped", E + "[9A", kBlank12, 3, 1},
        CursorCase{"DownClamped", E + "[99B", kBlank12, 3, 25},
        CursorCase{"RightClamped", E + "[99C", kBlank12, 80, 4},
        CursorCase{"LeftTwo", E + "[2D", kBlank12, 1, 4},
        CursorCase{"EraseNoParameter", E + "[J", kBlank12, 3, 4},
        CursorCase{"DoubleEscape", E + E + "[1m", "  \x1b\x1b[1m     ", 8, 4},
        CursorCase{"EscapeOther", E + "x", "  \x1bx        ", 5, 4},
        CursorCase{"PrivateSequence", E + "[?7h", "  \x1b[?7h     ", 8, 4},
        CursorCase{"BracketInSequence", E + "[1[2", "  \x1b[1[2     ", 8, 4},
        CursorCase{"EscapeInSequence", E + "[1" + E + "[m", "  \x1b[1\x1b[m    ", 9, 4},
        CursorCase{"UpperCaseM", E + "[1M", "  \x1b[1M      ", 7, 4},
        CursorCase{"LowerCaseH", E + "[2;2h", "  \x1b[2;2h    ", 9, 4},
        CursorCase{"BlankedControls",
                   std::string("a\x01\x02\x07\x09\x0e\x1a"
                               "b"),
                   "  a      b  ", 11, 4},
        CursorCase{"SixBlanksNext",
                   std::string("\x06"
                               "AB"),
                   "    B       ", 6, 4},
        CursorCase{"ElevenBlanksNewline", std::string("\x0b\nX"), "    X       ", 6, 4},
        CursorCase{"GlyphsKept", std::string("\x1c\x1f\x7f\x80\xff\x00", 6),
                   std::string("  \x1c\x1f\x7f\x80\xff\x00    ", 12), 9, 4},
        CursorCase{"StampPairs",
                   std::string("\x89\x08\x8d\x08\x20\x08"
                               "Z"),
                   "  Z         ", 4, 4}),
    [](const auto& c) { return std::string(c.param.name); });

// The first restore undoes the three rows down and uses up the saved position, so the second
// leaves the cursor at 10 + 4 = 14.
TEST_F(Interpreter, SaveAndRestoreAtMostOnce) {
  screen::GotoXY(10, 5);
  Feed(E + "[s" + E + "[3B" + E + "[u");
  EXPECT_EQ(screen::WhereY(), 5);
  EXPECT_EQ(screen::WhereX(), 10);
  Feed(E + "[4C" + E + "[u");
  EXPECT_EQ(screen::WhereX(), 14);
  // The reset leaves the cursor where it is and provides no saved position, so the restore after
  // it still does nothing.
  ansi::ResetInterpreter();
  Feed(E + "[u");
  EXPECT_EQ(screen::WhereX(), 14);
}

// One character past the limit ends the sequence without waiting for a final letter: ESC, the
// bracket and the 49 characters fill 51 columns, and nothing stays pending.
TEST_F(Interpreter, FortyNineParameterCharactersAreText) {
  std::string params49(49, ';');
  screen::GotoXY(1, 3);
  Feed(E + "[" + params49);
  EXPECT_EQ(RegionText(1, 3, 51, 3), E + "[" + params49);
  EXPECT_TRUE(ansi::Snapshot().pendingSequence.empty());
}

// 46 semicolons and two digits make exactly 48, the longest list still accepted. The blank row
// shows that it was consumed, not printed.
TEST_F(Interpreter, FortyEightParameterCharactersAndAFinalLetterRun) {
  std::string params = std::string(46, ';') + "12";
  screen::GotoXY(1, 2);
  Feed(E + "[" + params + "m");
  EXPECT_EQ(RegionText(1, 2, 5, 2), "     ");
  EXPECT_TRUE(ansi::Snapshot().pendingSequence.empty());
}

// Two hex digits per cell: the high one holds the background, with blink as its top bit, the low
// one the foreground, with 8 for bright. "0C0707" is one bright red cell and two untouched ones.
struct ColourCase {
  const char* name;
  std::string input;
  std::string attrs;  // attributes of columns 1-3 of row 1
};

void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << c.name;
}

class ColourCases : public Interpreter, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourCases, Attributes) {
  Feed(GetParam().input);
  EXPECT_EQ(RegionAttrs(1, 1, 3, 1), GetParam().attrs);
}

// ANSI numbers red 1 and cyan 6 where the attribute has 4 and 3, so 41 gives 47 and 46 gives 37.
// An empty parameter counts for nothing in ESC[;m, though a bare ESC[m resets. In the last case
// the reversal also takes in the blue set after it: bright blue on black turns into black on 1,
// the brightness lost, hence 10.
INSTANTIATE_TEST_SUITE_P(
    Table, ColourCases,
    ::testing::Values(ColourCase{"BoldRed", E + "[1;31mX", "0C0707"},
                      ColourCase{"BlinkGivesTwentyThree", E + "[5mX", "870707"},
                      ColourCase{"ReverseTwiceTurnsBack", E + "[7ma" + E + "[7mb", "700707"},
                      ColourCase{"BareMResets", E + "[1;33;44mA" + E + "[mB", "1E0707"},
                      ColourCase{"EmptyParameterDoesNothing", E + "[32mA" + E + "[;mB", "020207"},
                      ColourCase{"ZeroThenEmptyResets", E + "[32mA" + E + "[0;mB", "020707"},
                      ColourCase{"BackgroundsInSgrOrder", E + "[41mA" + E + "[46mB" + E + "[47mC",
                                 "473777"},
                      ColourCase{"ResetClearsBold", E + "[1mA" + E + "[0;32mB", "0F0207"},
                      ColourCase{"ThirtyEightIgnored", E + "[38;39;31mA", "040707"},
                      ColourCase{"ThreeDigitSgrIsText", E + "[100m", "070707"},
                      ColourCase{"ReverseDropsBrightBackground", E + "[1;7;34mX", "100707"}),
    [](const auto& c) { return std::string(c.param.name); });

// The valid 31 before it is missing from the printed text, which is rebuilt around the refused
// parameter alone.
TEST_F(Interpreter, ThreeDigitSgrShowsAsText) {
  Feed(E + "[31;100m");
  EXPECT_EQ(RegionText(1, 1, 6, 1), E + "[100m");
}

// The far corner is checked because the whole page takes the current colours: bright green A on
// red 4 gives 4A.
TEST_F(Interpreter, FormFeedClearsInCurrentColoursAndHomes) {
  Feed("junk" + E + "[1;32;41m\x0c");
  EXPECT_EQ(RegionText(1, 1, 4, 1), "    ");
  EXPECT_EQ(RegionAttrs(79, 25, 80, 25), "4A4A");
  EXPECT_EQ(screen::WhereX(), 1);
  EXPECT_EQ(screen::WhereY(), 1);
}

// Both erases work on whole rows, whatever the cursor's column. From row 3, column 5, the first
// also blanks columns 1 to 4 of that row; from row 2, column 9, the second also blanks the columns
// to its right. The cursor stays put each time.
TEST_F(Interpreter, EraseToEndAndFromStartBlankWholeRows) {
  for (int r = 0; r < 25; ++r) Feed(std::string(80, 'x'));  // fills and scrolls once
  Feed(E + "[1;1H");
  // The scroll left row 25 blank and rows 1 to 24 full; this rewrites the top five and leaves the
  // cursor at row 6 for the y.
  for (int r = 0; r < 5; ++r) Feed(std::string(80, 'x'));
  Feed(E + "[44;33m" + "y" + E + "[3;5H" + E + "[0J");
  EXPECT_EQ(RegionText(1, 2, 3, 3), "xxx\n   ");
  EXPECT_EQ(RegionText(78, 25, 80, 25), "   ");
  EXPECT_EQ(RegionAttrs(1, 3, 1, 3), "06");  // background 0, foreground as last set
  EXPECT_EQ(screen::WhereX(), 5);
  EXPECT_EQ(screen::WhereY(), 3);
  Feed(E + "[2;9H" + E + "[1J");
  EXPECT_EQ(RegionText(79, 1, 80, 2), "  \n  ");
  EXPECT_EQ(screen::WhereX(), 9);
  EXPECT_EQ(screen::WhereY(), 2);
}

// Parameter 1 would mean from the line's start to the cursor; here columns 1 to 9 stay and the
// rest from column 10 is blanked.
TEST_F(Interpreter, EraseLineIgnoresItsParameter) {
  Feed(std::string(20, 'x') + E + "[1;10H" + E + "[1K");
  EXPECT_EQ(RegionText(1, 1, 12, 1), "xxxxxxxxx   ");
}

// By default ESC[2J sets the cleared flag and the background to 0 but leaves text and cursor
// alone. The page is blanked only after SetClearOnErase(true).
TEST_F(Interpreter, WholeScreenEraseOnlyMarksTheScreen) {
  Feed("keep" + E + "[44m" + "!" + E + "[2J");
  EXPECT_EQ(RegionText(1, 1, 5, 1), "keep!");
  EXPECT_EQ(screen::WhereX(), 6);
  EXPECT_TRUE(ansi::ScreenCleared());
  EXPECT_EQ(screen::TextAttr(), 0x07);  // background 0 from here
  ansi::SetClearOnErase(true);
  Feed(E + "[2J");
  EXPECT_EQ(RegionText(1, 1, 5, 1), "     ");
}

TEST_F(Interpreter, AnInterpreterOfItsOwnStartsFreshAndLeavesTheProgramsAlone) {
  ansi::SetClearOnErase(true);
  // Moves the program's state away from its start values, down to an unfinished ESC[3, so that
  // anything shared with the second interpreter would show.
  Feed(E + "[2J" + E + "[1;44m" + "a" + E + "[s" + E + "[3");
  const ansi::State before = ansi::Snapshot();
  const screen::ScreenImage program = screen::VisiblePage();
  {
    // The block ends both objects before the comparisons, so their destruction is covered as well.
    screen::Page page;
    ansi::Interpreter fresh(page);
    const ansi::State start = fresh.Snapshot();
    EXPECT_TRUE(start.pendingSequence.empty());
    EXPECT_EQ(start.foreground, 7);
    EXPECT_EQ(start.savedRow, -1);
    EXPECT_FALSE(start.screenCleared);
    EXPECT_FALSE(start.clearOnErase);
    // Had the pending ESC[3 leaked in, the m would have completed it and vanished; it is printed
    // instead. The new interpreter is then left red and in mid-sequence, to show up any leak the
    // other way.
    fresh.Feed(ToBytes("mB" + E + "[31m" + E + "["));
    EXPECT_EQ(RegionText(page.Cells(), 1, 1, 3, 1), "mB ");
  }
  EXPECT_EQ(screen::VisiblePage(), program);
  const ansi::State after = ansi::Snapshot();
  EXPECT_EQ(after.pendingSequence, before.pendingSequence);
  EXPECT_EQ(std::tie(after.foreground, after.background, after.bold, after.savedRow,
                     after.savedColumn, after.screenCleared, after.clearOnErase),
            std::tie(before.foreground, before.background, before.bold, before.savedRow,
                     before.savedColumn, before.screenCleared, before.clearOnErase));
  Feed("1mC");  // the program's pending ESC[3 goes on: red, still bold on blue
  EXPECT_EQ(RegionText(1, 1, 3, 1), "aC ");
  EXPECT_EQ(AttrAt(2, 1), 0x1C);
}

class RenderFiles : public Interpreter {
 protected:
  TempDir dir;
};

// The dirt on the page makes the blank result prove a clear. The lower-case name must find the
// upper-case file.
TEST_F(RenderFiles, EmptyFileGivesBlankPageAndTrue) {
  Feed("dirt");
  WriteText("EMPTY.ANS", "");
  EXPECT_TRUE(ansi::RenderFile("empty.ans"));
  EXPECT_EQ(RegionText(1, 1, 4, 1), "    ");
}

// A file that cannot be opened still costs the page: the cursor set to column 5 comes back at 1.
// The interpreter is not reset, so the pending ESC[1 survives all four failures.
TEST_F(RenderFiles, MissingDirectoryAndReadOnlyFilesAreNotOpened) {
  Feed(E + "[1");
  WriteText("RO.ANS", "x");
  ::chmod("RO.ANS", 0444);
  ::mkdir("DIR.ANS", 0755);
  Feed("");
  for (const char* name : {"MISSING.ANS", "RO.ANS", "DIR.ANS", "nodir\\X.ANS"}) {
    screen::GotoXY(5, 5);
    EXPECT_FALSE(ansi::RenderFile(name)) << name;
    EXPECT_EQ(screen::WhereX(), 1) << "the window is cleared first";
  }
  EXPECT_EQ(ansi::Snapshot().pendingSequence, E + "[1");
}

// The second file's m completes the first file's ESC[1, so B is bright: 7 + 8 = 0F. It stands in
// column 1 because the page is cleared between files.
TEST_F(RenderFiles, SequenceSplitBetweenFilesCarriesOver) {
  WriteText("ONE.ANS", "a" + E + "[1");
  WriteText("TWO.ANS", "mB");
  ASSERT_TRUE(ansi::RenderFile("ONE.ANS"));
  ASSERT_TRUE(ansi::RenderFile("two.ans"));
  EXPECT_EQ(CharAt(1, 1), 'B');
  EXPECT_EQ(AttrAt(1, 1), 0x0F);
}

// Within one file byte 6 would blank the B. Unlike a pending sequence, that effect ends with the
// file.
TEST_F(RenderFiles, BlankedCharacterDoesNotReachIntoTheNextFile) {
  WriteText("ONE.ANS", "\x06");
  WriteText("TWO.ANS", "B");
  ASSERT_TRUE(ansi::RenderFile("ONE.ANS"));
  ASSERT_TRUE(ansi::RenderFile("TWO.ANS"));
  EXPECT_EQ(CharAt(1, 1), 'B');
}

// The text is longer than 65,535 bytes, so a size kept in 16 bits would lose its end. It has 2800
// lines of 25 bytes, and the last line break scrolls the closing words onto row 25.
TEST_F(RenderFiles, LargeFilesAreDrawnWhole) {
  std::string big;
  while (big.size() < 70000) big += "line of a long bulletin\r\n";
  big += "THE END";
  WriteText("BIG.ANS", big);
  ASSERT_TRUE(ansi::RenderFile("BIG.ANS"));
  EXPECT_EQ(RegionText(1, 25, 7, 25), "THE END");
  EXPECT_EQ(RegionText(1, 24, 23, 24), "line of a long bulletin");
}

// Text comes from the parser in runs where it can; the page, the cursor and the state are
// those of the same bytes fed one at a time (controls, fallbacks, wraps and scrolls between).
TEST(TextRuns, DrawAsTheSameBytesFedOneByOne) {
  // The fixed seed gives the same bytes on every run, so a round number in a failure is enough to
  // repeat it.
  std::mt19937 random(7);
  static const char* const pieces[] = {"\x1b[1;33m", "\x1b[0m",  "\x1b[5;44m", "\x1b[7m", "\r\n",
                                       "\n",         "\x06",     "\x0b",       "\x0c",    "\x1bx",
                                       "\x1b[12",    "\x1b[20C", "\x1b[s",     "\x1b[u",  "\x08"};
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    // At least 3000 bytes against the page's 80 x 25 = 2000 cells gives wraps and scrolls a chance
    // to happen.
    while (bytes.size() < 3000) {
      if (random() % 3 == 0) {
        // The 15 must equal the number of pieces above. One of them, ESC[12, is unfinished on
        // purpose of the mix: whatever comes next completes or breaks it.
        bytes += pieces[random() % 15];
      } else {
        // Adds 1 to 120 characters from 32 to 255, so no control byte comes from here.
        for (int k = static_cast<int>(random() % 120); k >= 0; --k)
          bytes += static_cast<char>(32 + random() % 224);
      }
    }
    screen::Page runs, single;
    ansi::Interpreter a(runs), b(single);
    // One call takes the whole text, which lets the parser pass on runs; the other interpreter
    // gets the same bytes singly.
    a.Feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    for (char c : bytes) b.FeedByte(static_cast<std::uint8_t>(c));
    ASSERT_EQ(runs.Cells(), single.Cells()) << round;
    ASSERT_EQ(runs.CursorColumn(), single.CursorColumn()) << round;
    ASSERT_EQ(runs.CursorRow(), single.CursorRow()) << round;
    ASSERT_EQ(runs.TextAttr(), single.TextAttr()) << round;
    ASSERT_EQ(runs.ScrolledLines(), single.ScrolledLines()) << round;
    // Compares what the page cannot show, the state that would affect the bytes to come.
    ASSERT_TRUE(a.CarriesSameAs(b)) << round;
  }
}

}  // namespace

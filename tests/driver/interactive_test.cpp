/*
 * Whole sessions run in process on scripted keys and an in-memory screen, and are judged by what a
 * person would have seen and what is left on disk. RunSession takes the command-line parameters
 * and the key batches, and its result carries the exit code, the printed lines and the back-end
 * that recorded the pages. A page is recorded when the program stops for a key or a pause, so page
 * counts and indexes follow the script: the title is page 0 and, in menu runs, the bar is page 1.
 * The back-end's clock stands in for real time, which lets the command-line tests check pauses
 * exactly.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "driver/title_image.h"
#include "support/in_process.h"
#include "support/support.h"

using namespace vk;

using namespace testing_support;

namespace {

// The last line of a session, expected after a failed or empty run as much as after a good one.
const std::vector<std::string> kFarewell = {"Thanks For Using Vurnakel !!!"};
// 63 characters, exactly columns 11 to 73 of row 4. Highlighted reads the same columns, so a
// change to the wording or spacing here must be matched there.
const std::string kBar = "Files    Tag Files    Compile    Remove    List    Help    Quit";

// The farewell is 29 characters, so 51 blanks fill its row to 80; rows 2 to 25 are blank, which
// means a leftover of any earlier page fails the comparison.
std::string OnlyFarewell() {
  std::string page = "Thanks For Using Vurnakel !!!" + std::string(51, ' ');
  for (int r = 2; r <= 25; ++r) page += "\n" + std::string(80, ' ');
  return page;
}

// A missing page throws from at() and fails the test instead of reading past the end. The
// reference points into the result's back-end, so the result has to outlive it.
const screen::ScreenImage& Shown(const SessionResult& r, std::size_t i) {
  return r.backend->ShownPages().at(i).page;
}

// The highlighted item of the bar: the cells of row 4 in the selection colours.
std::string Highlighted(const screen::ScreenImage& page) {
  std::string text = RegionText(page, 11, 4, 73, 4);
  std::string attrs = RegionAttrs(page, 11, 4, 73, 4);
  std::string out;
  // RegionAttrs gives two hex digits a cell, so the colours of cell i start at 2 * i: cell 3 is
  // judged by digits 6 and 7.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (attrs.substr(2 * i, 2) == "70") out += text[i];
  return out;
}

class Interactive : public ::testing::Test {
 protected:
  // Made anew for each test, since gtest builds a fresh fixture object every time; sessions looped
  // within one test share it.
  TempDir dir;
};

TEST_F(Interactive, TitleUntilAKeyThenTheMainScreen) {
  SessionResult r = RunSession({}, {"x", "Q"});
  ASSERT_EQ(r.backend->ShownPages().size(), 2u);
  screen::ScreenImage title;
  std::copy(driver::kTitleScreen.begin(), driver::kTitleScreen.end(), title.begin());
  EXPECT_EQ(Shown(r, 0), title);
  EXPECT_FALSE(r.backend->ShownPages()[0].cursorVisible);
  const screen::ScreenImage& main = Shown(r, 1);
  EXPECT_EQ(RegionText(main, 1, 1, 3, 1), "\xD5\xCD\xCD");
  EXPECT_EQ(RegionText(main, 78, 1, 80, 1), "\xCD\xCD\xB8");
  EXPECT_EQ(RegionText(main, 1, 2, 6, 2), "\xB3\xB0\xB0\xB0\xB0\xB0");
  // Row 3 has its own edge character, and the loop adds the 20 rows from 4 to 23, which makes 21
  // rows joined by newlines as RegionText returns them.
  std::string leftEdge = "\xC6";
  for (int row = 4; row <= 23; ++row) leftEdge += "\n\xB3";
  EXPECT_EQ(RegionText(main, 1, 3, 1, 23), leftEdge);
  EXPECT_EQ(RegionText(main, 1, 24, 3, 24), "\xC0\xC4\xC4");
  EXPECT_EQ(RegionText(main, 80, 24, 80, 24), "\xD9");
  EXPECT_EQ(RegionText(main, 1, 25, 80, 25), std::string(80, ' '));
  EXPECT_EQ(RegionAttrs(main, 1, 1, 2, 1), "0F0F");
  EXPECT_EQ(RegionText(main, 11, 4, 73, 4), kBar);
  EXPECT_EQ(Highlighted(main), "Files");
  EXPECT_NE(RegionText(main, 7, 2, 76, 2).find("[ VURNAKEL ]"), std::string::npos);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.lines, kFarewell);
  // Without a page argument the region is read from the screen as the session left it, not from a
  // recorded page.
  EXPECT_EQ(RegionText(1, 1, 80, 25), OnlyFarewell());
}

TEST_F(Interactive, EveryWayOfQuittingEndsInTheFarewell) {
  // The bar starts on Files. Left wraps round to Quit, the last of seven items, and six Rights
  // reach it the other way; Down chooses an item just as Enter does.
  for (const char* keys :
       {"Q", "q", "Esc", "Left Enter", "Left Down", "Right Right Right Right Right Right Enter"}) {
    SessionResult r = RunSession({}, {"x", keys});
    EXPECT_EQ(r.exitCode, 0) << keys;
    EXPECT_EQ(r.lines, kFarewell) << keys;
    EXPECT_EQ(RegionText(1, 1, 80, 25), OnlyFarewell()) << keys;
    // Zero shows that the scripted keys ended the session themselves. Once a script runs out an
    // Esc is supplied, which would also quit and hide a key that did nothing.
    EXPECT_EQ(r.backend->WaitsPastScript(), 0) << keys;
  }
}

TEST_F(Interactive, HelpShowsItsTextAndGivesThePageBack) {
  SessionResult r = RunSession({}, {"x", "H", "F1", "Q"});
  ASSERT_EQ(r.backend->ShownPages().size(), 4u);
  const screen::ScreenImage& help = Shown(r, 2);
  EXPECT_NE(RegionText(help, 1, 2, 77, 2).find("[ HELP ]"), std::string::npos);
  EXPECT_EQ(RegionText(help, 3, 4, 75, 12),
            "Vurnakel  will  generate  the  two  file  to  be used  with the Vizurare.\n"
            "The SysOp  Should Let  His  Users DownLoad  Those  Files. We Suggest That\n"
            "You - SysOp - Will  Declare  The  Vurnakelization as  an  event. For that\n"
            "we made the Vurnakel  run with a  single  command line. The  command line\n"
            "should contain the  data files name  to be created, the path for the ansi\n"
            "files, and the name of the list file. The list file is simply a file that\n"
            "tells the Vurnakel which files to compile. Make  this list file using the\n"
            "List option  from  the  Vurnakel after  you have  tagged  the  files  for\n"
            "compilation. The  Command line  should be entered in the following order:");
  EXPECT_EQ(RegionText(help, 3, 14, 66, 14),
            "VURNAKEL <data files name> <path to ansi files> <list file name>");
  EXPECT_EQ(RegionText(help, 3, 16, 40, 16), "Read the docs for further information.");
  // Closed by an extended key: its scan code is discarded, the page is as before, and the
  // bar comes back on Help.
  const screen::ScreenImage& before = Shown(r, 1);
  const screen::ScreenImage& after = Shown(r, 3);
  EXPECT_EQ(RegionText(after, 1, 1, 80, 25), RegionText(before, 1, 1, 80, 25));
  // Row 4 is left out of the colour comparison because the highlight has moved from Files to Help;
  // its text is still compared above.
  EXPECT_EQ(RegionAttrs(after, 1, 1, 80, 3), RegionAttrs(before, 1, 1, 80, 3));
  EXPECT_EQ(RegionAttrs(after, 1, 5, 80, 25), RegionAttrs(before, 1, 5, 80, 25));
  EXPECT_EQ(Highlighted(after), "Help");
  EXPECT_EQ(r.lines, kFarewell);
}

TEST_F(Interactive, KeysTypedAheadNeverChooseAnItem) {
  // H opens Help, x closes it, and the Q typed with them is discarded before the bar.
  SessionResult r = RunSession({}, {"x", "H x Q"});
  // Title, bar, bar: Help has no page of its own because the x that closes it was already waiting.
  ASSERT_EQ(r.backend->ShownPages().size(), 3u);
  EXPECT_EQ(Highlighted(Shown(r, 2)), "Help");
  EXPECT_EQ(r.backend->WaitsPastScript(), 1);  // the bar waited again; Esc ended it
  EXPECT_EQ(r.lines, kFarewell);
}

TEST_F(Interactive, FilesTagCompileListAndRemoveInOneSession) {
  std::filesystem::create_directory("ansi");
  // Written out of order, so that Down reaching B depends on the program's sorting and not on the
  // order of creation.
  WriteText("ansi/C.ANS", "third");
  WriteText("ansi/A.ANS", "first");
  WriteText("ansi/B.ANS", "second");
  SessionResult r = RunSession({}, {"x",                                  // past the title
                                    "F", "O U T Enter", "a n s i Enter",  // names, search
                                    "T", "Down Space Esc",                // untag B
                                    "C", "x",                             // compile, close "Done"
                                    "L", "L I S T Enter",                 // save the list
                                    "R", "y",                             // remove the stamps
                                    "Q"});
  EXPECT_EQ(r.lines, kFarewell);
  EXPECT_EQ(r.backend->WaitsPastScript(), 0);
  // Two records of 8 bytes. Removing stamps leaves the data files alone, so the index still shows
  // what was compiled.
  EXPECT_EQ(ReadBytes("OUT.vki").size(), 16u);  // A and C
  EXPECT_EQ(ReadBytes("LIST"), ListFile({"A", "C"}));
  EXPECT_EQ(ReadBytes("ansi/A.ANS"), ToBytes("first"));  // stamped, then unstamped
  EXPECT_EQ(ReadBytes("ansi/B.ANS"), ToBytes("second"));
  EXPECT_EQ(ReadBytes("ansi/C.ANS"), ToBytes("third"));
}

TEST_F(Interactive, CompileAndRemoveWithNothingTaggedSayNoFiles) {
  struct Case {
    const char* keys;
    const char* notice;
    const char* highlighted;
  } cases[] = {{"c", "No Files To Compile !!!", "Compile"},
               {"R", "No Files To Remove !!!", "Remove"}};
  for (const Case& c : cases) {
    // Four stops: title, bar, notice, bar. Left closes the notice and Esc then quits.
    SessionResult r = RunSession({}, {"x", c.keys, "Left", "Esc"});
    ASSERT_EQ(r.backend->ShownPages().size(), 4u) << c.keys;
    const screen::ScreenImage& notice = Shown(r, 2);
    EXPECT_NE(RegionText(notice, 20, 9, 60, 9).find("[ NO FILES ]"), std::string::npos);
    // The end column follows the notice's length: 23 characters for Compile end at column 44, 22
    // for Remove at 43.
    EXPECT_EQ(RegionText(notice, 22, 11, 21 + static_cast<int>(std::string(c.notice).size()), 11),
              c.notice);
    // The notice reads one key (the 0 of Left); its scan code is discarded before the bar.
    EXPECT_EQ(RegionText(Shown(r, 3), 1, 1, 80, 25), RegionText(Shown(r, 1), 1, 1, 80, 25));
    EXPECT_EQ(Highlighted(Shown(r, 3)), c.highlighted);
    EXPECT_EQ(r.backend->Notices(),
              (std::vector<std::string>{"vurnakel: 0 parameters given, not 3: running the menus "
                                        "with keys from standard input",
                                        c.notice}));
  }
}

TEST_F(Interactive, CommandLineModeWithAnEmptyListWaitsOnlyForTheNotice) {
  WriteBytes("LIST", {});
  SessionResult r = RunSession({"OUT", "ansi", "LIST"});
  // The one key wait begins at 1000 ms, after the title's second. The clock check below shows that
  // the notice itself adds no time.
  EXPECT_EQ(r.backend->WaitTimes(), std::vector<unsigned long long>{1000});
  EXPECT_EQ(r.backend->ClockMs(), 1000u);
  EXPECT_EQ(r.backend->Notices(), std::vector<std::string>{"No Files To Compile !!!"});
  screen::ScreenImage title;
  std::copy(driver::kTitleScreen.begin(), driver::kTitleScreen.end(), title.begin());
  EXPECT_EQ(Shown(r, 0), title);
  EXPECT_EQ(r.lines, kFarewell);
}

TEST_F(Interactive, CommandLineCompileClosesWithDoneForOneSecond) {
  std::filesystem::create_directory("ansi");
  WriteText("ansi/A.ANS", "a");
  WriteBytes("LIST", ListFile({"A"}));
  SessionResult r = RunSession({"OUT", "ansi", "LIST"});
  EXPECT_TRUE(r.backend->WaitTimes().empty());
  // One second for the title and one for the Done window, with no key wait at all.
  EXPECT_EQ(r.backend->ClockMs(), 2000u);
  ASSERT_EQ(r.backend->ShownPages().size(), 2u);
  const screen::ScreenImage& done = Shown(r, 1);
  EXPECT_NE(RegionText(done, 20, 9, 60, 9).find("[ FINISH ]"), std::string::npos);
  EXPECT_EQ(RegionText(done, 22, 11, 45, 11), "Done....................");
  EXPECT_EQ(RegionAttrs(done, 22, 11, 23, 11), "0F0F");
  // Behind the window: the page from before the run, the main screen.
  EXPECT_EQ(RegionText(done, 1, 1, 3, 1), "\xD5\xCD\xCD");
  EXPECT_EQ(r.lines, kFarewell);
}

TEST_F(Interactive, CommandLineCreateFailureShowsTheDiskNoticeForTwoSeconds) {
  std::filesystem::create_directory("ansi");
  WriteText("ansi/A.ANS", "a");
  WriteBytes("LIST", ListFile({"A"}));
  SessionResult r = RunSession({"nodir\\OUT", "ansi", "LIST"});
  // The title's second plus two for the notice.
  EXPECT_EQ(r.backend->ClockMs(), 3000u);
  ASSERT_EQ(r.backend->ShownPages().size(), 2u);
  EXPECT_EQ(RegionText(Shown(r, 1), 18, 13, 60, 13), "Fatal Error - Can Not Create Data Files !!!");
  // The detailed error comes before the general notice. It names the path with a forward slash,
  // though the parameter had a backslash.
  EXPECT_EQ(r.backend->Notices(),
            (std::vector<std::string>{
                "Error 3 at locking nodir\\OUT.vkd (nodir/OUT.vkd: no such directory).",
                "Fatal Error - Can Not Create Data Files !!!"}));
  EXPECT_EQ(r.lines, kFarewell);
  // The run fails at the lock, before any screen is stamped, so the file keeps its bytes.
  EXPECT_EQ(ReadBytes("ansi/A.ANS"), ToBytes("a"));
}

}  // namespace

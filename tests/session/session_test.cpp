/*
 * Checks how a session derives its search mask and file paths, finds tagged entries and ends the
 * program on a fatal error. Each test works on a Session of its own, so no state passes between
 * them. The fatal stop is observed through a memory screen and the ProgramEnd exception it throws.
 */
#include "session/session.h"

#include <gtest/gtest.h>

#include "base/program_end.h"
#include "support/support.h"

using namespace vk;

namespace {

TEST(SearchMask, BuiltFromTheAnsiPath) {
  struct Case {
    const char* path;
    const char* mask;
    const char* prefix;
  } cases[] = {
      {"", "*.ANS", ""},
      {"C:", "C:*.ANS", "C:"},
      {"C:\\BBS\\ANSI", "C:\\BBS\\ANSI\\*.ANS", "C:\\BBS\\ANSI\\"},
      {"ANSI\\", "ANSI\\\\*.ANS", "ANSI\\\\"},
  };
  session::Session s;
  for (const Case& c : cases) {
    s = {};
    s.AnsiPath = c.path;
    session::BuildSearchMask(s);
    EXPECT_EQ(s.SearchMask, c.mask) << c.path;
    EXPECT_EQ(session::AnsiDirectoryPrefix(s), c.prefix) << c.path;
  }
  s = {};
  EXPECT_EQ(s.SearchMask, "*.ANS");
}

// The search includes its starting entry and returns 0 for none, which cannot be mistaken for an
// entry because they count from 1.
TEST(NextTagged, StaysWithinTheEntriesInUse) {
  session::Session s;
  for (int e : {2, 5, 7}) s.FileTable[e].tagged = 1;
  s.FoundCount = 6;
  EXPECT_EQ(session::NextTagged(s, 1), 2);
  EXPECT_EQ(session::NextTagged(s, 2), 2);
  EXPECT_EQ(session::NextTagged(s, 3), 5);
  EXPECT_EQ(session::NextTagged(s, 6), 0);  // entry 7 is tagged but not in use
  s.FoundCount = session::kMaxEntries;
  s.FileTable[session::kMaxEntries].tagged = 1;
  EXPECT_EQ(session::NextTagged(s, 8), session::kMaxEntries);
  // Starting past the end of the table gives 0 as well.
  EXPECT_EQ(session::NextTagged(s, session::kMaxEntries + 1), 0);
}

TEST(Names, UpperCasingTouchesOnlyAsciiLetters) {
  // The byte 0x81 lies outside ASCII and stays as it is.
  EXPECT_EQ(session::UpperCased("menu_1\x81z"), "MENU_1\x81Z");
  session::FileEntry entry{};
  // Nine characters are given and eight are kept, so the final 9 is lost.
  session::SetName(entry, "bulletin9");
  EXPECT_EQ(session::NameOf(entry), "bulletin");
  session::Session s;
  s.AnsiPath = "ansi";
  session::BuildSearchMask(s);
  EXPECT_EQ(session::AnsiFilePath(s, entry), "ansi\\BULLETIN.ans");
  EXPECT_EQ(session::NameOf(entry), "bulletin");
}

TEST(FatalStop, ClearsTheScreenAndEndsWithExitCodeZero) {
  testing_support::UseMemoryScreen();
  // Window and colour are changed first, so that the text at the top left in attribute 07 proves
  // both were reset.
  screen::Window(10, 10, 20, 20);
  screen::TextColor(14);
  screen::Write("junk");
  try {
    session::FatalStop("Something Went Wrong !!!");
    FAIL();
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(end.lines, std::vector<std::string>{"Something Went Wrong !!!"});
  }
  EXPECT_EQ(testing_support::RegionText(1, 1, 25, 3),
            "Something Went Wrong !!! \n" + std::string(25, ' ') + "\n" + std::string(25, ' '));
  EXPECT_EQ(testing_support::RegionAttrs(1, 1, 1, 1), "07");
  EXPECT_EQ(screen::WhereY(), 3);
}

}  // namespace

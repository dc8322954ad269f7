/*
 * Checks the same rules as for a session, but on state that the shared functions keep between
 * calls. Tests therefore call ResetSharedState before they set anything, or values from an earlier
 * test would leak in. The fatal stop needs no such reset and is watched through the memory screen
 * and the exception.
 */
#include "shared.h"

#include <gtest/gtest.h>

#include "support.h"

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
  for (const Case& c : cases) {
    // Reset in each round, so every mask is built from this round's path alone.
    shared::ResetSharedState();
    shared::SetAnsiPath(c.path);
    shared::BuildSearchMask();
    EXPECT_EQ(shared::SearchMask(), c.mask) << c.path;
    EXPECT_EQ(shared::AnsiDirectoryPrefix(), c.prefix) << c.path;
  }
  // After the reset the mask is the default again, although the last case had left another one.
  shared::ResetSharedState();
  EXPECT_EQ(shared::SearchMask(), "*.ANS");
}

TEST(NextTagged, StaysWithinTheEntriesInUse) {
  shared::ResetSharedState();
  // Entry gives access to the stored entry itself, so the assignment changes the table that
  // NextTagged searches.
  for (int e : {2, 5, 7}) shared::Entry(e).tagged = 1;
  shared::SetFoundCount(6);
  EXPECT_EQ(shared::NextTagged(1), 2);
  EXPECT_EQ(shared::NextTagged(2), 2);
  EXPECT_EQ(shared::NextTagged(3), 5);
  EXPECT_EQ(shared::NextTagged(6), 0);  // entry 7 is tagged but not in use
  // With the whole table in use the last entry must still be found, and a start one past it must
  // give 0.
  shared::SetFoundCount(shared::kMaxEntries);
  shared::Entry(shared::kMaxEntries).tagged = 1;
  EXPECT_EQ(shared::NextTagged(8), shared::kMaxEntries);
  EXPECT_EQ(shared::NextTagged(shared::kMaxEntries + 1), 0);
}

TEST(Names, UpperCasingTouchesOnlyAsciiLetters) {
  EXPECT_EQ(shared::UpperCased("menu_1\x81z"), "MENU_1\x81Z");
  shared::FileEntry entry{};
  shared::SetName(entry, "bulletin9");
  EXPECT_EQ(shared::NameOf(entry), "bulletin");
  shared::ResetSharedState();
  shared::SetAnsiPath("ansi");
  shared::BuildSearchMask();
  // The name is upper-cased in the path only; the entry keeps its lower-case letters, as the next
  // check shows.
  EXPECT_EQ(shared::AnsiFilePath(entry), "ansi\\BULLETIN.ans");
  EXPECT_EQ(shared::NameOf(entry), "bulletin");
}

TEST(FatalStop, ClearsTheScreenAndEndsWithExitCodeZero) {
  testing_support::UseMemoryScreen();
  screen::Window(10, 10, 20, 20);
  screen::TextColor(14);
  screen::Write("junk");
  try {
    shared::FatalStop("Something Went Wrong !!!");
    FAIL();
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(end.lines, std::vector<std::string>{"Something Went Wrong !!!"});
  }
  // The message has 24 characters, so the region of 25 shows one blank after it, then two empty
  // rows.
  EXPECT_EQ(testing_support::RegionText(1, 1, 25, 3),
            "Something Went Wrong !!! \n" + std::string(25, ' ') + "\n" + std::string(25, ' '));
  EXPECT_EQ(testing_support::RegionAttrs(1, 1, 1, 1), "07");
  EXPECT_EQ(screen::WhereY(), 3);
}

}  // namespace

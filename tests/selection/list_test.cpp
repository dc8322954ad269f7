// The List command: the tagged entries as a list file, written whole or not at all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dosfs/dosfs.h"
#include "dosfs/lock.h"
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

const std::string kPrompt = "Enter Full Name Of Tagged Files List To Be Made: ";
const std::string kMaking = " Making List File For All Tagged Files...Please Wait...        ";
const std::string kCannotCreate = "Fatal Error - Can Not Create List File !!!";

// A set makes the comparison independent of the order in which the directory is read. Names
// starting with a dot are included, so lock files and leftover temporaries show up.
std::set<std::string> DirectoryNames() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("."))
    names.insert(e.path().filename().string());
  return names;
}

// The tests name files relative to the current directory and compare its whole content, so that
// directory has to start empty for each of them.
class List : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetModules();
    // Five entries, 2, 3 and 5 tagged.
    const char* names[] = {"ALPHA", "BRAVO", "CHARLIE", "D", "ECHO1234"};
    // Table entries count from 1 and the names array from 0, hence names[e - 1].
    for (int e = 1; e <= 5; ++e) {
      session::SetName(session_.FileTable[e], names[e - 1]);
      session_.FileTable[e].tagged = (e == 2 || e == 3 || e == 5) ? 1 : 0;
    }
    // The counts are set by hand and have to agree with the flags above: five entries in use,
    // three of them tagged.
    session_.FoundCount = 5;
    session_.TaggedCount = 3;
  }
  // Runs even after a failed assertion has left a test early, so that an injected failure does not
  // reach the next test.
  void TearDown() override { dosfs::ClearFailure(); }
  const Bytes kExpected = ListFile({"BRAVO", "CHARLIE", "ECHO1234"});
  TempDir dir;
  session::Session session_;
};

TEST_F(List, WritesTheTaggedEntriesInTableOrder) {
  screen::MemoryBackend& mem = UseMemoryScreen({Typed("LIST") + " Enter"});
  // Taken before the command runs; the comparison at the end shows that every window it opened has
  // been removed again.
  const screen::ScreenImage before = screen::VisiblePage();
  selection::ListCommand(session_);
  EXPECT_EQ(ReadBytes("LIST"), kExpected);
  // kExpected comes from the helper ListFile, so the size is also pinned as a plain number: three
  // names, 30 bytes.
  EXPECT_EQ(kExpected.size(), 30u);
  EXPECT_EQ(session_.ListFileName, "LIST");
  // No temporary left; the lock file stays, empty.
  EXPECT_EQ(DirectoryNames(), (std::set<std::string>{"LIST", ".LIST.lck"}));
  EXPECT_EQ(ReadBytes(".LIST.lck"), Bytes{});
  // Making the list does not untag anything.
  EXPECT_EQ(session_.TaggedCount, 3);

  // All keys are in one batch, so the only page recorded is the prompt as it stood before the
  // first key, with the field still blank.
  ASSERT_EQ(mem.ShownPages().size(), 1u);
  const auto& asked = mem.ShownPages()[0];
  EXPECT_NE(RegionText(asked.page, 6, 7, 73, 7).find("[ TAGGED FILES LIST ]"), std::string::npos);
  EXPECT_EQ(RegionText(asked.page, 8, 9, 71, 9), kPrompt + std::string(15, ' '));
  EXPECT_TRUE(asked.cursorVisible);
  // The prompt has 49 characters from column 8, so the field begins at 8 + 49 = 57 and its 15
  // cells end at column 71.
  EXPECT_EQ(asked.column, 57);
  EXPECT_EQ(asked.row, 9);
  EXPECT_EQ(screen::VisiblePage(), before);
  EXPECT_EQ(windowkit::SaveDepth(), 0);
  EXPECT_EQ(screen::GetCursorShape(), screen::kHiddenCursor);
}

// A slow disk: the line saying what happens is on the terminal, the cursor hidden, before
// the first file operation.
TEST_F(List, SaysWhatItDoesBeforeTheDiskIsTouched) {
  screen::MemoryBackend& mem = UseMemoryScreen({Typed("LIST") + " Enter"});
  std::vector<screen::MemoryBackend::Shown> seen;
  // Records what the terminal has been given at each file operation; only the first record matters
  // below.
  dosfs::SetOperationHook([&] { seen.push_back(mem.Presented()); });
  selection::ListCommand(session_);
  // Called here and not left to TearDown, because the hook refers to seen, a local that is gone by
  // then.
  dosfs::ClearFailure();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(RegionText(seen[0].page, 8, 9, 70, 9),
            " Making List File For All Tagged Files...Please Wait...        ");
  EXPECT_FALSE(seen[0].cursorVisible);
  EXPECT_EQ(ReadBytes("LIST"), kExpected);
}

// The old file has 100 bytes and the new list 30, so overwriting without shortening would leave 70
// old bytes behind. Enter alone accepts the name offered from ListFileName.
TEST_F(List, ReplacesALongerFileAndOffersTheLastName) {
  WriteBytes("old.lst", Bytes(100, 0x41));
  session_.ListFileName = "old.lst";
  screen::MemoryBackend& mem = UseMemoryScreen({"Enter"});
  selection::ListCommand(session_);
  EXPECT_EQ(ReadBytes("old.lst"), kExpected);
  EXPECT_EQ(RegionText(mem.ShownPages()[0].page, 57, 9, 71, 9), "old.lst        ");
}

// The name has 30 characters, twice the 15 cells of the field. A single page shows that no notice
// followed the prompt.
TEST_F(List, ANameLongerThanTheFieldIsTakenWhole) {
  const std::string name = "a-list-file-name-of-30-chars.l";
  screen::MemoryBackend& mem = UseMemoryScreen({Typed(name) + " Enter"});
  selection::ListCommand(session_);
  EXPECT_EQ(session_.ListFileName, name);
  EXPECT_EQ(ReadBytes(name), kExpected);
  EXPECT_EQ(mem.ShownPages().size(), 1u);
}

// The offered name is edited before Esc, so the unchanged ListFileName shows that the edit is
// dropped and not merely that nothing was typed.
TEST_F(List, EscTouchesNothing) {
  WriteBytes("LIST", Bytes(7, 0x42));
  session_.ListFileName = "LIST";
  screen::MemoryBackend& mem = UseMemoryScreen({"Backspace x y Esc"});
  const screen::ScreenImage before = screen::VisiblePage();
  selection::ListCommand(session_);
  EXPECT_EQ(ReadBytes("LIST"), Bytes(7, 0x42));
  EXPECT_EQ(session_.ListFileName, "LIST");
  // There is no .LIST.lck either: Esc returns before the lock is taken.
  EXPECT_EQ(DirectoryNames(), std::set<std::string>{"LIST"});
  EXPECT_EQ(mem.ClockMs(), 0u);
  EXPECT_EQ(screen::VisiblePage(), before);
  EXPECT_EQ(windowkit::SaveDepth(), 0);
}

TEST_F(List, NothingTaggedShowsTheNoticeOnly) {
  // Only the count goes to zero, while entries 2, 3 and 5 keep their flags; the command goes by
  // TaggedCount.
  session_.TaggedCount = 0;
  screen::MemoryBackend& mem = UseMemoryScreen({"x"});
  const screen::ScreenImage before = screen::VisiblePage();
  selection::ListCommand(session_);
  ASSERT_EQ(mem.ShownPages().size(), 1u);
  const screen::ScreenImage& page = mem.ShownPages()[0].page;
  EXPECT_NE(RegionText(page, 20, 9, 60, 9).find("[ NO FILES ]"), std::string::npos);
  EXPECT_EQ(RegionText(page, 22, 11, 46, 11), "No Files To Make List !!!");
  EXPECT_TRUE(DirectoryNames().empty());
  EXPECT_EQ(screen::VisiblePage(), before);
  EXPECT_EQ(windowkit::SaveDepth(), 0);
}

// A name that cannot be created: the disk-error notice for two seconds, nothing written.
TEST_F(List, CreateFailureShowsTheDiskErrorNotice) {
  ::mkdir("sub", 0755);
  // The cases share one directory and run in order. The empty name and the one in the missing
  // directory nodir leave no lock file; the last fails because sub is itself a directory, after
  // .sub.lck has been made beside it.
  struct Case {
    const char* keys;
    std::set<std::string> names;  // in the directory afterwards
  } cases[] = {
      {"Enter", {"sub"}},
      {"n o d i r \\ L I S T Enter", {"sub"}},
      {"s u b Enter", {"sub", ".sub.lck"}},  // the lock file is made before the list
  };
  for (const auto& [keys, names] : cases) {
    SCOPED_TRACE(keys);
    screen::MemoryBackend& mem = UseMemoryScreen({keys});
    const screen::ScreenImage before = screen::VisiblePage();
    // Cleared in each round, since a name kept from the round before would be offered in the field
    // and Enter alone would no longer mean an empty name.
    session_.ListFileName = "";
    selection::ListCommand(session_);
    EXPECT_EQ(mem.ClockMs(), 2000u);
    // The first page is the prompt, the second the notice, with the line about making the list
    // still visible above it.
    ASSERT_EQ(mem.ShownPages().size(), 2u);
    const screen::ScreenImage& notice = mem.ShownPages()[1].page;
    EXPECT_NE(RegionText(notice, 16, 11, 61, 11).find("[ DISK ERROR ]"), std::string::npos);
    EXPECT_EQ(RegionText(notice, 18, 13, 59, 13), kCannotCreate);
    EXPECT_EQ(RegionText(notice, 8, 9, 70, 9), kMaking);
    EXPECT_EQ(mem.Notices(), std::vector<std::string>{kCannotCreate});
    EXPECT_EQ(DirectoryNames(), names);
    EXPECT_TRUE(std::filesystem::is_empty("sub"));
    EXPECT_EQ(screen::VisiblePage(), before);
    EXPECT_EQ(windowkit::SaveDepth(), 0);
  }
}

// A failed write ends the program with the report, and the older list stays whole.
TEST_F(List, FailedWriteLeavesTheOlderListInPlace) {
  const Bytes older = ListFile({"OLD1", "OLD2", "OLD3", "OLD4"});
  WriteBytes("LIST", older);
  session_.ListFileName = "LIST";
  UseMemoryScreen({"Enter"});
  // Operation 1 creates the temporary, 2 and 3 write the first two records.
  dosfs::InjectFailure(3, dosfs::FailKind::DiskFull);
  try {
    testing_support::AsTheProgram([&] { selection::ListCommand(session_); });
    FAIL() << "the program went on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, dosfs::kWriteFault);
    // The message names LIST, the file the user asked for, and not the temporary being written.
    EXPECT_EQ(end.lines, std::vector<std::string>{
                             "Runtime error 101 at writing LIST (LIST: No space left on device)."});
  }
  EXPECT_EQ(ReadBytes("LIST"), older);
  EXPECT_EQ(DirectoryNames(), (std::set<std::string>{"LIST", ".LIST.lck"}));
}

// Another session saving the same list: after the wait the notice, and the list as it was.
TEST_F(List, AListInUseElsewhereIsLeftAlone) {
  const Bytes older = ListFile({"OLD1"});
  WriteBytes("LIST", older);
  session_.ListFileName = "LIST";
  // The competing lock belongs to a second object in this same process, so the test depends on
  // locks excluding each other between objects, not just between processes.
  dosfs::FileLock other;
  ASSERT_EQ(other.TakeHidden("LIST"), dosfs::LockResult::Held);
  dosfs::SetLockWait({2, 1});
  screen::MemoryBackend& mem = UseMemoryScreen({"Enter"});
  const screen::ScreenImage before = screen::VisiblePage();
  selection::ListCommand(session_);
  dosfs::SetLockWait({});
  const std::string inUse = "Fatal Error - List File In Use By Another Run !!!";
  // The number of pages is left open, so the notice is looked for on the last one.
  ASSERT_GE(mem.ShownPages().size(), 2u);
  EXPECT_EQ(RegionText(mem.ShownPages().back().page, 18, 13, 66, 13), inUse);
  EXPECT_EQ(mem.Notices(), std::vector<std::string>{inUse});
  EXPECT_EQ(ReadBytes("LIST"), older);
  EXPECT_EQ(DirectoryNames(), (std::set<std::string>{"LIST", ".LIST.lck"}));
  EXPECT_EQ(screen::VisiblePage(), before);
  EXPECT_EQ(windowkit::SaveDepth(), 0);

  // The lock file still exists, but its lock is free, and the same command now goes through:
  // holding the lock counts, not the presence of the file.
  other.Release();
  UseMemoryScreen({"Enter"});
  selection::ListCommand(session_);
  EXPECT_EQ(ReadBytes("LIST"), kExpected);
}

}  // namespace

/*
 * Drives the remove and compile commands with scripted keys on an in-memory screen, then checks
 * the bytes left on disk and the pages shown. The commands take no arguments: they read the file
 * table, the counts and the data file name from the current session, which each fixture fills
 * first. A test installs its screen and keys before it calls the command and copies the visible
 * page in between when it must prove the screen was restored. The lock tests hold OUT.lck through
 * a lock object of their own and set the lock wait back afterwards, since it is shared by the
 * whole process.
 */
#include "compiler/commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "compiler/compiler.h"
#include "session/session.h"
#include "support/reset.h"
#include "support/support.h"
#include "windowkit/windowkit.h"

using namespace vk;

using namespace testing_support;

namespace {

// Three tagged files, two with a stamp and one without. The table holds "two" while the disk has
// TWO.ANS, so the commands also have to cope with a name in another case.
class Remove : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetModules();
    int n = 0;
    for (const char* name : {"ONE", "two", "THREE"}) {
      // Entries count from 1, hence the increment before the index; the two counts below must
      // match what this loop fills.
      session::SetName(session::Current().FileTable[++n], name);
      session::Current().FileTable[n].tagged = 1;
    }
    session::Current().FoundCount = 3;
    session::Current().TaggedCount = 3;
    WriteBytes("ONE.ANS", Stamped("one"));
    WriteBytes("TWO.ANS", Stamped("two"));
    WriteText("THREE.ANS", "three has none");
  }
  // Puts the stamp in front of the body, so a correct removal leaves exactly the body.
  static Bytes Stamped(const std::string& body) {
    auto s = compiler::BuildStamp(0x12345678);
    Bytes out(s.begin(), s.end());
    Bytes b = ToBytes(body);
    out.insert(out.end(), b.begin(), b.end());
    return out;
  }
  TempDir dir;
};

TEST_F(Remove, YesStripsTheStampedFilesOnly) {
  screen::MemoryBackend& mem = UseMemoryScreen({"y"});
  compiler::RemoveCommand();
  EXPECT_EQ(ReadBytes("ONE.ANS"), ToBytes("one"));
  EXPECT_EQ(ReadBytes("TWO.ANS"), ToBytes("two"));
  EXPECT_EQ(ReadBytes("THREE.ANS"), ToBytes("three has none"));
  // The first page shown still has the question on it; by the end of the command the window is
  // gone.
  const screen::ScreenImage& asked = mem.ShownPages().at(0).page;
  EXPECT_NE(RegionText(asked, 11, 7, 70, 7).find("[ REMOVE CODE ]"), std::string::npos);
  EXPECT_EQ(RegionText(asked, 13, 9, 63, 9), "Remove The Code From All Tagged Ansi Files ? Yes No");
  // Two hex digits per cell: columns 58 to 60 are Yes and 61 the gap, all 07; columns 62 and 63
  // are No in 70.
  EXPECT_EQ(RegionAttrs(asked, 58, 9, 63, 9), "070707077070");  // No highlighted first
  EXPECT_EQ(windowkit::SaveDepth(), 0);
  EXPECT_EQ(screen::GetCursorShape(), screen::kHiddenCursor);
}

TEST_F(Remove, NoChangesNothing) {
  // Enter takes the preselected No, and Right Left Enter goes to Yes and back. The files are not
  // rewritten between passes, so one wrong removal fails the later passes as well.
  for (const char* keys : {"Enter", "Esc", "n", "Right Left Enter"}) {
    UseMemoryScreen({keys});
    screen::ScreenImage before = screen::VisiblePage();
    compiler::RemoveCommand();
    EXPECT_EQ(ReadBytes("ONE.ANS"), Stamped("one")) << keys;
    EXPECT_EQ(ReadBytes("THREE.ANS"), ToBytes("three has none")) << keys;
    EXPECT_EQ(screen::VisiblePage(), before) << keys;
  }
}

TEST_F(Remove, MissingTaggedFileEndsWithTheReportWhileTheLineNamesIt) {
  std::filesystem::remove("TWO.ANS");
  UseMemoryScreen({"Right Enter"});
  try {
    compiler::RemoveCommand();
    // Reached only if the command returns instead of ending the program.
    FAIL();
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 2);
    EXPECT_EQ(end.lines,
              std::vector<std::string>{
                  "Runtime error 2 at opening TWO.ans (TWO.ans: not found)."});
  }
  // 32 columns: 20 for the label and 12 for the name, so the blanks also show that nothing of an
  // earlier name is left behind TWO.
  EXPECT_EQ(RegionText(13, 9, 44, 9), "Removing Code From: TWO         ");
  // Files are handled in table order, so the first was already stripped when the second failed,
  // and it stays stripped.
  EXPECT_EQ(ReadBytes("ONE.ANS"), ToBytes("one"));
}

// Another run holds the data files: the notice, and every stamp stays.
TEST_F(Remove, DataFilesInUseElsewhereTouchNothing) {
  session::Current().DataFilesName = "OUT";
  dosfs::FileLock other;
  ASSERT_EQ(other.Take("OUT.lck"), dosfs::LockResult::Held);
  dosfs::SetLockWait({2, 1});
  screen::MemoryBackend& mem = UseMemoryScreen({"y"});
  const screen::ScreenImage before = screen::VisiblePage();
  compiler::RemoveCommand();
  dosfs::SetLockWait({});
  EXPECT_EQ(mem.Notices(), std::vector<std::string>{std::string(compiler::kDataFilesInUse)});
  // Read from the last page shown, because the visible page has been put back by now.
  EXPECT_EQ(RegionText(mem.ShownPages().back().page, 18, 13, 67, 13), compiler::kDataFilesInUse);
  EXPECT_EQ(ReadBytes("ONE.ANS"), Stamped("one"));
  EXPECT_EQ(ReadBytes("TWO.ANS"), Stamped("two"));
  EXPECT_EQ(screen::VisiblePage(), before);
  EXPECT_EQ(windowkit::SaveDepth(), 0);
}

class Compile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window state and the session outlive a test, so both are reset here before the single
    // unstamped screen is tagged.
    windowkit::ResetWindowKit();
    windowkit::InitSaveStack();
    session::Current() = {};
    session::Session& s = session::Current();
    session::SetName(s.FileTable[1], "ONE");
    s.FileTable[1].tagged = 1;
    s.FoundCount = 1;
    s.TaggedCount = 1;
    session::Current().DataFilesName = "OUT";
    WriteText("ONE.ANS", "one");
  }
  TempDir dir;
};

// At the menu, data files another run holds give the notice and the menu back, untouched.
TEST_F(Compile, DataFilesInUseElsewhereGiveTheNoticeAndTouchNothing) {
  dosfs::FileLock other;
  ASSERT_EQ(other.Take("OUT.lck"), dosfs::LockResult::Held);
  dosfs::SetLockWait({2, 1});
  screen::MemoryBackend& mem = UseMemoryScreen({"x"});
  const screen::ScreenImage before = screen::VisiblePage();
  compiler::CompileCommand();
  dosfs::SetLockWait({});
  EXPECT_EQ(mem.Notices(), std::vector<std::string>{std::string(compiler::kDataFilesInUse)});
  EXPECT_EQ(RegionText(mem.ShownPages().back().page, 18, 13, 67, 13), compiler::kDataFilesInUse);
  EXPECT_EQ(ReadBytes("ONE.ANS"), ToBytes("one"));
  // Neither half of the output pair may appear, and the source above must not have gained a stamp.
  EXPECT_FALSE(Exists("OUT.vkd"));
  EXPECT_FALSE(Exists("OUT.vki"));
  EXPECT_EQ(screen::VisiblePage(), before);
  EXPECT_EQ(windowkit::SaveDepth(), 0);

  // The same command with the lock released now succeeds, which shows that the lock alone stopped
  // it. It gets a new screen and key script of its own.
  other.Release();
  UseMemoryScreen({"x"});
  compiler::CompileCommand();
  EXPECT_TRUE(Exists("OUT.vki"));
  // Compiling also writes to the source: the screen that held only its text now begins with a
  // stamp.
  EXPECT_TRUE(compiler::PassesStampTest(ReadBytes("ONE.ANS")));
}

}  // namespace

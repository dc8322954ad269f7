#include "driver/commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "compiler/compiler.h"
#include "session/session.h"
#include "support/reset.h"
#include "support/support.h"
#include "windowkit/windowkit.h"

using namespace vk;

using namespace testing_support;

namespace {

class Remove : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetModules();
    int n = 0;
    for (const char* name : {"ONE", "two", "THREE"}) {
      session::SetName(session_.FileTable[++n], name);
      session_.FileTable[n].tagged = 1;
    }
    session_.FoundCount = 3;
    session_.TaggedCount = 3;
    WriteBytes("ONE.ANS", Stamped("one"));
    WriteBytes("TWO.ANS", Stamped("two"));
    WriteText("THREE.ANS", "three has none");
  }
  static Bytes Stamped(const std::string& body) {
    auto s = format::BuildStamp(0x12345678);
    Bytes out(s.begin(), s.end());
    Bytes b = ToBytes(body);
    out.insert(out.end(), b.begin(), b.end());
    return out;
  }
  TempDir dir;
  session::Session session_;
};

TEST_F(Remove, YesStripsTheStampedFilesOnly) {
  screen::MemoryBackend& mem = UseMemoryScreen({"y"});
  driver::RemoveCommand(session_);
  EXPECT_EQ(ReadBytes("ONE.ANS"), ToBytes("one"));
  EXPECT_EQ(ReadBytes("TWO.ANS"), ToBytes("two"));
  EXPECT_EQ(ReadBytes("THREE.ANS"), ToBytes("three has none"));
  const screen::ScreenImage& asked = mem.ShownPages().at(0).page;
  EXPECT_NE(RegionText(asked, 11, 7, 70, 7).find("[ REMOVE CODE ]"), std::string::npos);
  EXPECT_EQ(RegionText(asked, 13, 9, 63, 9), "Remove The Code From All Tagged Ansi Files ? Yes No");
  EXPECT_EQ(RegionAttrs(asked, 58, 9, 63, 9), "070707077070");  // No highlighted first
  EXPECT_EQ(windowkit::SaveDepth(), 0);
  EXPECT_EQ(screen::GetCursorShape(), screen::kHiddenCursor);
}

TEST_F(Remove, NoChangesNothing) {
  for (const char* keys : {"Enter", "Esc", "n", "Right Left Enter"}) {
    UseMemoryScreen({keys});
    screen::ScreenImage before = screen::VisiblePage();
    driver::RemoveCommand(session_);
    EXPECT_EQ(ReadBytes("ONE.ANS"), Stamped("one")) << keys;
    EXPECT_EQ(ReadBytes("THREE.ANS"), ToBytes("three has none")) << keys;
    EXPECT_EQ(screen::VisiblePage(), before) << keys;
  }
}

TEST_F(Remove, MissingTaggedFileEndsWithTheReportWhileTheLineNamesIt) {
  std::filesystem::remove("TWO.ANS");
  UseMemoryScreen({"Right Enter"});
  try {
    testing_support::AsTheProgram([&] { driver::RemoveCommand(session_); });
    FAIL();
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 2);
    EXPECT_EQ(end.lines,
              std::vector<std::string>{"Runtime error 2 at opening TWO.ans (TWO.ans: not found)."});
  }
  EXPECT_EQ(RegionText(13, 9, 44, 9), "Removing Code From: TWO         ");
  EXPECT_EQ(ReadBytes("ONE.ANS"), ToBytes("one"));
}

// Remove opens its screens beneath the ANSI directory as a run does: a link that stays inside
// has its target's stamp taken off; one that leads out is passed over, and its file is kept.
TEST_F(Remove, ALinkOutOfTheAnsiDirectoryIsPassedOverAndItsFileKept) {
  ASSERT_EQ(::mkdir("ansi", 0755), 0);
  WriteBytes("ansi/REAL.ANS", Stamped("real"));
  WriteBytes("theirs.txt", Stamped("someone else's"));
  ASSERT_EQ(::symlink("REAL.ANS", "ansi/ONE.ANS"), 0);
  ASSERT_EQ(::symlink("../theirs.txt", "ansi/TWO.ANS"), 0);
  ASSERT_EQ(::symlink((std::filesystem::current_path() / "theirs.txt").c_str(), "ansi/THREE.ANS"),
            0);
  session_.AnsiPath = "ansi";
  session::BuildSearchMask(session_);
  screen::MemoryBackend& mem = UseMemoryScreen({"y"});
  driver::RemoveCommand(session_);
  EXPECT_EQ(ReadBytes("ansi/REAL.ANS"), ToBytes("real"));
  EXPECT_TRUE(std::filesystem::is_symlink("ansi/ONE.ANS"));
  EXPECT_EQ(ReadBytes("theirs.txt"), Stamped("someone else's"));
  EXPECT_EQ(mem.Notices(),
            (std::vector<std::string>{
                "Passed over TWO.ANS (ansi/TWO.ANS): a link that leads outside the ANSI directory",
                "Passed over THREE.ANS (ansi/THREE.ANS): a link that leads outside the ANSI "
                "directory"}));
  EXPECT_EQ(windowkit::SaveDepth(), 0);
}

// Another run holds the data files: the notice, and every stamp stays.
TEST_F(Remove, DataFilesInUseElsewhereTouchNothing) {
  session_.DataFilesName = "OUT";
  dosfs::DirectoryLock other;
  ASSERT_EQ(other.TakeFor("OUT"), dosfs::LockResult::Held);
  dosfs::SetLockWait({2, 1});
  screen::MemoryBackend& mem = UseMemoryScreen({"y"});
  const screen::ScreenImage before = screen::VisiblePage();
  driver::RemoveCommand(session_);
  dosfs::SetLockWait({});
  EXPECT_EQ(mem.Notices(), std::vector<std::string>{std::string(compiler::kDataFilesInUse)});
  EXPECT_EQ(RegionText(mem.ShownPages().back().page, 18, 13, 67, 13), compiler::kDataFilesInUse);
  EXPECT_EQ(ReadBytes("ONE.ANS"), Stamped("one"));
  EXPECT_EQ(ReadBytes("TWO.ANS"), Stamped("two"));
  EXPECT_EQ(screen::VisiblePage(), before);
  EXPECT_EQ(windowkit::SaveDepth(), 0);
}

class Compile : public ::testing::Test {
 protected:
  void SetUp() override {
    windowkit::ResetWindowKit();
    windowkit::InitSaveStack();
    session::Session& s = session_;
    session::SetName(s.FileTable[1], "ONE");
    s.FileTable[1].tagged = 1;
    s.FoundCount = 1;
    s.TaggedCount = 1;
    session_.DataFilesName = "OUT";
    WriteText("ONE.ANS", "one");
  }
  TempDir dir;
  session::Session session_;
};

// The wait for another run's lock says on the page what it waits for, then the notice.
TEST_F(Compile, AWaitForAnotherRunSaysSoOnThePage) {
  dosfs::DirectoryLock other;
  ASSERT_EQ(other.TakeFor("OUT"), dosfs::LockResult::Held);
  dosfs::SetLockWait({3, 1});
  screen::MemoryBackend& mem = UseMemoryScreen({"x"});
  driver::CompileCommand(session_);
  dosfs::SetLockWait({});
  // One page at each pause of the wait, then the notice's two seconds.
  ASSERT_EQ(mem.ShownPages().size(), 3u);
  for (int i = 0; i < 2; ++i) {
    const auto& waiting = mem.ShownPages()[i];
    EXPECT_EQ(RegionText(waiting.page, 1, 1, 80, 2), "Waiting For Another Run To Finish..." +
                                                         std::string(44, ' ') + "\n" +
                                                         std::string(80, ' '));
    EXPECT_FALSE(waiting.cursorVisible);
  }
  EXPECT_EQ(RegionText(mem.ShownPages()[2].page, 18, 13, 67, 13), compiler::kDataFilesInUse);
  EXPECT_EQ(mem.Notices(), std::vector<std::string>{std::string(compiler::kDataFilesInUse)});
}

// A wait for another run over the same screens, with data files of another name, says so
// too, once on each page of the wait, and nothing is made.
TEST_F(Compile, AWaitForTheBoardSaysSoOnThePage) {
  std::filesystem::create_directory("out");
  session_.DataFilesName = "out\\OUT";
  dosfs::DirectoryLock other;
  ASSERT_EQ(other.TakeFor("OTHER"), dosfs::LockResult::Held);  // the screens' directory
  dosfs::SetLockWait({3, 1});
  screen::MemoryBackend& mem = UseMemoryScreen({"x"});
  driver::CompileCommand(session_);
  dosfs::SetLockWait({});
  ASSERT_EQ(mem.ShownPages().size(), 3u);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(RegionText(mem.ShownPages()[i].page, 1, 1, 80, 1),
              "Waiting For Another Run To Finish..." + std::string(44, ' '));
  EXPECT_EQ(RegionText(mem.ShownPages()[2].page, 18, 13, 67, 13), compiler::kDataFilesInUse);
  EXPECT_EQ(mem.Notices(), std::vector<std::string>{std::string(compiler::kDataFilesInUse)});
  EXPECT_TRUE(std::filesystem::is_empty("out"));
  EXPECT_EQ(ReadBytes("ONE.ANS"), ToBytes("one"));
}

// At the menu, data files another run holds give the notice and the menu back, untouched.
TEST_F(Compile, DataFilesInUseElsewhereGiveTheNoticeAndTouchNothing) {
  dosfs::DirectoryLock other;
  ASSERT_EQ(other.TakeFor("OUT"), dosfs::LockResult::Held);
  dosfs::SetLockWait({2, 1});
  screen::MemoryBackend& mem = UseMemoryScreen({"x"});
  const screen::ScreenImage before = screen::VisiblePage();
  driver::CompileCommand(session_);
  dosfs::SetLockWait({});
  EXPECT_EQ(mem.Notices(), std::vector<std::string>{std::string(compiler::kDataFilesInUse)});
  EXPECT_EQ(RegionText(mem.ShownPages().back().page, 18, 13, 67, 13), compiler::kDataFilesInUse);
  EXPECT_EQ(ReadBytes("ONE.ANS"), ToBytes("one"));
  EXPECT_FALSE(Exists("OUT.vkd"));
  EXPECT_FALSE(Exists("OUT.vki"));
  EXPECT_EQ(screen::VisiblePage(), before);
  EXPECT_EQ(windowkit::SaveDepth(), 0);

  other.Release();
  UseMemoryScreen({"x"});
  driver::CompileCommand(session_);
  EXPECT_TRUE(Exists("OUT.vki"));
  EXPECT_TRUE(format::PassesStampTest(ReadBytes("ONE.ANS")));
}

}  // namespace

// What the terminal shows while the disk works: the page is handed over before each long
// file operation. Every file operation is watched through the file layer's hook, which
// also lets time pass on the in-memory back-end's clock, as a slow disk would.
class WhileTheDiskWorks : public ::testing::Test {
 protected:
  void SetUp() override {
    mem = &ResetModules();
    windowkit::InitSaveStack();
    session_.DataFilesName = "OUT";
    session_.CommandLineMode = true;  // the closing notice does not wait for a key
  }
  void TearDown() override { dosfs::ClearFailure(); }

  void Screens(int count) {
    session::Session& s = session_;
    for (int n = 1; n <= count; ++n) {
      std::string name = "S" + std::to_string(100 + n);
      WriteText(name + ".ANS", "Screen " + std::to_string(n));
      session::SetName(s.FileTable[n], name);
      s.FileTable[n].tagged = 1;
    }
    s.FoundCount = s.TaggedCount = count;
  }
  // At each file operation, the text in this region of the page a person sees; ms pass at
  // every one of them, or one ms at every operationsPerMs-th.
  void Watch(int x1, int y1, int x2, int y2, unsigned ms = 0, unsigned operationsPerMs = 0) {
    dosfs::SetOperationHook([=, this, operations = 0u]() mutable {
      seen.push_back(RegionText(mem->Presented().page, x1, y1, x2, y2));
      mem->Advance(ms);
      if (operationsPerMs != 0 && ++operations % operationsPerMs == 0) mem->Advance(1);
    });
  }
  // The texts of seen, each run of equal ones once.
  std::vector<std::string> Distinct() const {
    std::vector<std::string> out;
    for (const std::string& s : seen)
      if (out.empty() || out.back() != s) out.push_back(s);
    return out;
  }
  // The first row of each page handed over that shows a screen.
  std::vector<std::string> ScreensPresented() const {
    std::vector<std::string> out;
    for (const auto& shown : mem->Presentations()) {
      std::string row = RegionText(shown.page, 1, 1, 9, 1);
      if (row.starts_with("Screen ")) out.push_back(row);
    }
    return out;
  }

  TempDir dir;
  screen::MemoryBackend* mem = nullptr;
  std::vector<std::string> seen;
  session::Session session_;
};

TEST_F(WhileTheDiskWorks, TheIndexIsSortedUnderSortingPleaseWait) {
  Screens(3);
  Watch(22, 11, 45, 11);
  driver::CompileCommand(session_);
  // From the first operation under the notice to the last of the run (the sort, its flush
  // and the renames), the notice stands on the screen.
  auto first = std::find(seen.begin(), seen.end(), "Sorting...Please Wait...");
  ASSERT_NE(first, seen.end());
  EXPECT_GT(seen.end() - first, 3);
  EXPECT_EQ(std::count(first, seen.end(), "Sorting...Please Wait..."), seen.end() - first);
}

TEST_F(WhileTheDiskWorks, EachRemoveLineStandsOnTheScreenWhileItsFileIsTouched) {
  Screens(3);
  for (const char* name : {"S101.ANS", "S102.ANS", "S103.ANS"}) {
    auto stamp = format::BuildStamp(7);
    Bytes b(stamp.begin(), stamp.end());
    WriteBytes(name, b);
  }
  mem = &UseMemoryScreen({"y"});
  Watch(13, 9, 43, 9);
  driver::RemoveCommand(session_);
  std::vector<std::string> lines;
  for (const std::string& s : Distinct())
    if (s.starts_with("Removing")) lines.push_back(s);
  EXPECT_EQ(lines, (std::vector<std::string>{"Removing Code From: S101       ",
                                             "Removing Code From: S102       ",
                                             "Removing Code From: S103       "}));
  EXPECT_TRUE(Distinct().back().starts_with("Removing Code From: S103"));
}

// With no time passing, one finished page is shown (the first), then the last before the
// flush.
TEST_F(WhileTheDiskWorks, AFastRunShowsTheFirstPageAndTheLastBeforeTheFlush) {
  Screens(5);
  driver::CompileCommand(session_);
  EXPECT_EQ(ScreensPresented(), (std::vector<std::string>{"Screen 1 ", "Screen 5 "}));
}

// On a slow disk each screen is shown finished while its stamp and records are written.
TEST_F(WhileTheDiskWorks, OnASlowDiskEveryFinishedPageIsShownBeforeItsDiskWork) {
  Screens(4);
  Watch(1, 1, 9, 1, 20);
  driver::CompileCommand(session_);
  EXPECT_EQ(ScreensPresented(), (std::vector<std::string>{"Screen 1 ", "Screen 2 ", "Screen 3 ",
                                                          "Screen 4 ", "Screen 4 "}));
  std::vector<std::string> pages;
  for (const std::string& s : Distinct())
    if (s.starts_with("Screen")) pages.push_back(s);
  EXPECT_EQ(pages, (std::vector<std::string>{"Screen 1 ", "Screen 2 ", "Screen 3 ", "Screen 4 "}));
}

// A page draw costs a terminal a few milliseconds: of many quick screens, a finished page
// is shown at most once in 16 ms.
TEST_F(WhileTheDiskWorks, FinishedPagesAreShownAtMostOnceIn16Ms) {
  Screens(60);
  Watch(1, 1, 1, 1, 0, 4);
  driver::CompileCommand(session_);
  std::vector<unsigned long long> times;
  for (std::size_t i = 0; i < mem->Presentations().size(); ++i)
    if (RegionText(mem->Presentations()[i].page, 1, 1, 7, 1) == "Screen ")
      times.push_back(mem->PresentTimes()[i]);
  ASSERT_GT(times.size(), 3u);
  EXPECT_LT(times.size(), 60u);
  for (std::size_t i = 1; i + 1 < times.size(); ++i)  // the last is the flush's own
    EXPECT_GE(times[i] - times[i - 1], 16u) << i;
}

TEST_F(WhileTheDiskWorks, ACommandLineRunReportsWhatWentWhereAndWhatWasPassedOver) {
  Screens(4);
  std::filesystem::remove("S102.ANS");
  ASSERT_EQ(::chmod("S104.ANS", 0444), 0);
  driver::CompileCommand(session_);
  EXPECT_EQ(mem->Notices(), (std::vector<std::string>{
                                "Passed over S102.ANS (S102.ans): not found",
                                "Passed over S104.ANS (S104.ANS): no write permission",
                            }));
  EXPECT_EQ(
      mem->Reports(),
      (std::vector<std::string>{"2 screens compiled into OUT.vkd and OUT.vki; 2 passed over"}));
  session_.CommandLineMode = false;
  mem = &UseMemoryScreen({"x"});
  driver::CompileCommand(session_);  // at the menu, the page says it all
  EXPECT_EQ(mem->Reports(), std::vector<std::string>{});
}

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "ansi/ansi.h"
#include "base/program_end.h"
#include "compiler/compiler.h"
#include "dosfs/failures.h"
#include "session/session.h"
#include "support/reset.h"
#include "support/support.h"
#include "tagged_session.h"

using namespace vk;

using namespace testing_support;

namespace {

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetModules();
    display.onNothingTagged = [&] { calls += "nothing;"; };
    display.onRunStart = [&] { calls += "start;"; };
    display.onCreateFailed = [&](std::string_view m, const dosfs::IoError&) {
      calls += "failed:" + std::string(m) + ";";
    };
    display.onSorting = [&] { calls += "sorting;"; };
    display.onRunDone = [&] { calls += "done;"; };
    display.onInUse = [&](std::string_view m) { calls += "in use:" + std::string(m) + ";"; };
    display.onPassedOver = [&](std::string_view name, std::string_view path, std::string_view why) {
      calls +=
          "passed " + std::string(name) + " (" + std::string(path) + "): " + std::string(why) + ";";
    };
  }

  void Tag(const std::vector<std::string>& names) { TagAll(session_, names); }

  TempDir dir;
  std::string calls;
  compiler::RunDisplay display;
  session::Session session_;
};

TEST_F(Run, NothingTaggedTouchesNothing) {
  compiler::CompilationRun(Inputs(session_), display);
  EXPECT_EQ(calls, "nothing;");
  EXPECT_FALSE(Exists(".vkd"));
}

TEST_F(Run, DisplayPointsInOrder) {
  WriteText("A.ANS", "a");
  Tag({"A"});
  session_.DataFilesName = "OUT";
  compiler::CompilationRun(Inputs(session_), display);
  EXPECT_EQ(calls, "start;sorting;done;");
  EXPECT_EQ(ReadBytes("OUT.vki").size(), 8u);
}

TEST_F(Run, EachFinishedPageThenTheFlushThenTheCommittedCount) {
  display.onScreenCaptured = [&] { calls += "captured;"; };
  display.onFlushing = [&] { calls += "flushing;"; };
  display.onCommitted = [&](std::uint32_t n) { calls += "committed:" + std::to_string(n) + ";"; };
  WriteText("A.ANS", "a");
  WriteText("C.ANS", "c");
  Tag({"A", "B", "C"});
  session_.DataFilesName = "OUT";
  compiler::CompilationRun(Inputs(session_), display);
  EXPECT_EQ(calls,
            "start;captured;passed B.ANS (B.ans): not found;captured;flushing;sorting;"
            "committed:2;done;");
}

TEST_F(Run, CreateFailureLeavesNoFile) {
  WriteText("A.ANS", "a");
  Tag({"A"});
  session_.DataFilesName = "missing\\OUT";
  compiler::CompilationRun(Inputs(session_), display);
  EXPECT_EQ(calls, "start;failed:Fatal Error - Can Not Create Data Files !!!;");
  EXPECT_EQ(ReadBytes("A.ANS"), ToBytes("a"));
}

TEST_F(Run, IndexCreateFailureRemovesTheDataFile) {
  WriteText("A.ANS", "a");
  ASSERT_EQ(::mkdir("OUT.vki", 0755), 0);  // a directory where the index goes
  Tag({"A"});
  session_.DataFilesName = "OUT";
  compiler::CompilationRun(Inputs(session_), display);
  EXPECT_EQ(calls, "start;failed:Fatal Error - Can Not Create Data Files !!!;");
  std::set<std::string> files;
  for (auto& e : std::filesystem::directory_iterator("."))
    if (e.is_regular_file()) files.insert(e.path().filename());
  EXPECT_EQ(files, (std::set<std::string>{"A.ANS"}));  // the lock leaves no file
}

// Another run holds the data files: after the wait nothing is read, stamped or made.
TEST_F(Run, DataFilesLockedElsewhereTouchNothing) {
  WriteText("A.ANS", "a");
  WriteText("OUT.vkd", "earlier");
  Tag({"A"});
  session_.DataFilesName = "OUT";
  dosfs::DirectoryLock other;  // an open description of its own, as another process has
  ASSERT_EQ(other.TakeFor("OUT"), dosfs::LockResult::Held);
  dosfs::SetLockWait({2, 1});
  compiler::CompilationRun(Inputs(session_), display);
  dosfs::SetLockWait({});
  EXPECT_EQ(calls, "start;in use:Fatal Error - Data Files In Use By Another Run !!!;");
  EXPECT_EQ(ReadBytes("A.ANS"), ToBytes("a"));
  EXPECT_EQ(ReadBytes("OUT.vkd"), ToBytes("earlier"));
  EXPECT_FALSE(Exists("OUT.vki"));

  other.Release();
  calls.clear();
  compiler::CompilationRun(Inputs(session_), display);
  EXPECT_EQ(calls, "start;sorting;done;");
  EXPECT_EQ(ReadBytes("OUT.vki").size(), 8u);
}

// The lock goes once the pair is in place: the closing notice, which at the menu waits for
// a key, keeps no other run waiting.
TEST_F(Run, TheLockIsFreeWhileTheClosingNoticeWaits) {
  WriteText("A.ANS", "a");
  Tag({"A"});
  session_.DataFilesName = "OUT";
  dosfs::SetLockWait({1, 1});
  display.onSorting = [&] {
    dosfs::DirectoryLock probe;
    calls += probe.TakeFor("OUT") == dosfs::LockResult::Busy ? "sorting, held;" : "sorting;";
  };
  display.onRunDone = [&] {
    dosfs::DirectoryLock probe;
    calls += probe.TakeFor("OUT") == dosfs::LockResult::Held ? "done, free;" : "done;";
  };
  compiler::CompilationRun(Inputs(session_), display);
  dosfs::SetLockWait({});
  EXPECT_EQ(calls, "start;sorting, held;done, free;");
}

// The run shares the lock its caller holds on the same data files (command-line mode takes
// it before the list is read); the lock stays with the caller after the run. A holder of
// other data files, or one that has let go, is not shared.
TEST_F(Run, TheCallersLockIsSharedWhileItHoldsTheSameDataFiles) {
  WriteText("A.ANS", "a");
  Tag({"A"});
  session_.DataFilesName = "OUT";
  dosfs::SetLockWait({1, 1});
  auto busyElsewhere = [] {
    dosfs::DirectoryLock probe;
    return probe.TakeFor("OUT") == dosfs::LockResult::Busy;
  };
  const struct Case {
    const char* held;  // the caller's data files
    bool release;      // the caller lets go before the run
    std::string calls;
    bool busyAfter;  // another process finds the lock taken after the run
  } cases[] = {
      {.held = "OUT", .release = false, .calls = "start;sorting;done;", .busyAfter = true},
      {.held = "OUT", .release = true, .calls = "start;sorting;done;", .busyAfter = false},
      // The lock is the directory's: other data files in another directory.
      {.held = "sub/OTHER", .release = false, .calls = "start;sorting;done;", .busyAfter = false},
  };
  std::filesystem::create_directory("sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.held) + (c.release ? ", released" : ""));
    calls.clear();
    compiler::DataFilesLock caller(c.held);
    ASSERT_EQ(caller.Result(), dosfs::LockResult::Held);
    if (c.release) caller.Release();
    compiler::RunInputs inputs = Inputs(session_);
    inputs.heldLock = &caller;
    compiler::CompilationRun(inputs, display);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(busyElsewhere(), c.busyAfter);
  }
  // A second holder of the caller's lock, not handed it, waits like any other.
  compiler::DataFilesLock caller("OUT");
  calls.clear();
  compiler::CompilationRun(Inputs(session_), display);
  dosfs::SetLockWait({});
  EXPECT_EQ(calls, "start;in use:Fatal Error - Data Files In Use By Another Run !!!;");
}

// The lock is on the directory: a file where a lock file was, even a link, is not the
// run's and is left as it is.
TEST_F(Run, AFileWhereALockFileWasIsLeftAlone) {
  WriteText("A.ANS", "a");
  WriteText("elsewhere", "someone else's");
  std::filesystem::create_symlink("elsewhere", ".OUT.lck");
  Tag({"A"});
  session_.DataFilesName = "OUT";
  compiler::CompilationRun(Inputs(session_), display);
  EXPECT_EQ(calls, "start;sorting;done;");
  EXPECT_TRUE(format::PassesStampTest(ReadBytes("A.ANS")));
  EXPECT_EQ(ReadBytes("elsewhere"), ToBytes("someone else's"));
  EXPECT_TRUE(std::filesystem::is_symlink(".OUT.lck"));
  EXPECT_TRUE(Exists("OUT.vkd"));
}

TEST_F(Run, WalkEndsWhenFewerEntriesAreTaggedThanCounted) {
  WriteText("A.ANS", "a");
  WriteText("B.ANS", "b");
  Tag({"A", "B"});
  session_.FileTable[2].tagged = 0;
  session_.FileTable[3].tagged = 1;  // beyond the entries in use: never compiled
  session_.DataFilesName = "OUT";
  compiler::CompilationRun(Inputs(session_), display);
  EXPECT_EQ(ReadBytes("OUT.vki").size(), 8u);
  EXPECT_EQ(ReadBytes("B.ANS"), ToBytes("b"));
}

TEST_F(Run, EachScreenPassedOverIsReportedWithItsPathOnDiskAndWhy) {
  ASSERT_EQ(::mkdir("ansi", 0755), 0);
  WriteText("ansi/good.ans", "g");
  WriteText("ansi/ro.ANS", "r");
  ASSERT_EQ(::chmod("ansi/ro.ANS", 0444), 0);
  ASSERT_EQ(::mkdir("ansi/DIR.ANS", 0755), 0);
  ASSERT_EQ(::symlink("/dev/null", "ansi/DEV.ANS"), 0);
  ASSERT_EQ(::mkfifo("ansi/PIPE.ANS", 0644), 0);
  Tag({"good", "gone", "ro", "dir", "dev", "pipe"});
  session_.AnsiPath = "ansi";
  session::BuildSearchMask(session_);
  session_.DataFilesName = "OUT";
  compiler::CompilationRun(Inputs(session_), display);
  EXPECT_EQ(calls,
            "start;"
            "passed GONE.ANS (ansi/GONE.ans): not found;"
            "passed RO.ANS (ansi/ro.ANS): no write permission;"
            "passed DIR.ANS (ansi/DIR.ANS): a directory;"
            "passed DEV.ANS (ansi/DEV.ANS): a link that leads outside the ANSI directory;"
            "passed PIPE.ANS (ansi/PIPE.ANS): a pipe;"
            "sorting;done;");
  EXPECT_EQ(ReadBytes("OUT.vki").size(), 8u);
  EXPECT_EQ(ReadBytes("ansi/ro.ANS"), ToBytes("r"));
}

// One line names the directory and why, not one line per screen of it.
TEST_F(Run, ADirectoryThatIsNotThereIsOneLineBeforeTheFatalStop) {
  Tag({"A", "B", "C"});
  session_.AnsiPath = "nowhere";
  session::BuildSearchMask(session_);
  session_.DataFilesName = "OUT";
  screen::MemoryBackend& mem = UseMemoryScreen();
  try {
    compiler::CompilationRun(Inputs(session_), display);
    FAIL();
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.lines, std::vector<std::string>{std::string(compiler::kNoAnsiFiles)});
  }
  EXPECT_EQ(calls, "start;");
  EXPECT_EQ(mem.Notices(),
            std::vector<std::string>{"Error 3 at opening nowhere\\ (nowhere: not found)."});
  EXPECT_FALSE(Exists("OUT.vkd") || Exists("OUT.vki"));
}

TEST_F(Run, LinksAreFollowedOnlyWhileTheyStayInTheDirectory) {
  namespace fs = std::filesystem;
  ASSERT_EQ(::mkdir("ansi", 0755), 0);
  ASSERT_EQ(::mkdir("ansi/sub", 0755), 0);
  ASSERT_EQ(::mkdir("elsewhere", 0755), 0);
  WriteText("ansi/in.ans", "in");
  WriteText("ansi/sub/deep.ans", "deep");
  WriteText("outside.txt", "keep me");
  WriteText("elsewhere/x.ans", "keep me too");
  const std::string here = fs::current_path().string();
  struct Link {
    const char* name;
    std::string target;
  } links[] = {
      {"ansi/NEAR.ANS", "in.ans"},
      {"ansi/DEEP.ANS", here + "/ansi/sub/deep.ans"},  // absolute, and still inside
      {"ansi/OUT.ANS", "../outside.txt"},
      {"ansi/OUTABS.ANS", here + "/outside.txt"},
      {"ansi/UP.ANS", "sub/../../outside.txt"},
      {"ansi/sub2", "../elsewhere"},
      {"ansi/VIA.ANS", "sub2/x.ans"},
  };
  for (const Link& l : links) ASSERT_EQ(::symlink(l.target.c_str(), l.name), 0) << l.name;
  Tag({"near", "deep", "out", "outabs", "up", "via"});
  session_.AnsiPath = "ansi";
  session::BuildSearchMask(session_);
  session_.DataFilesName = "OUT";
  compiler::CompilationRun(Inputs(session_), display);
  EXPECT_EQ(calls,
            "start;"
            "passed OUT.ANS (ansi/OUT.ANS): a link that leads outside the ANSI directory;"
            "passed OUTABS.ANS (ansi/OUTABS.ANS): a link that leads outside the ANSI directory;"
            "passed UP.ANS (ansi/UP.ANS): a link that leads outside the ANSI directory;"
            "passed VIA.ANS (ansi/VIA.ANS): a link that leads outside the ANSI directory;"
            "sorting;done;");
  EXPECT_EQ(ReadBytes("outside.txt"), ToBytes("keep me"));
  EXPECT_EQ(ReadBytes("elsewhere/x.ans"), ToBytes("keep me too"));
  // The links inside stay links, and their targets carry the stamps.
  EXPECT_TRUE(fs::is_symlink("ansi/NEAR.ANS"));
  EXPECT_TRUE(fs::is_symlink("ansi/DEEP.ANS"));
  EXPECT_EQ(ReadBytes("ansi/in.ans").size(), 2u + format::kStampBytes);
  EXPECT_EQ(ReadBytes("ansi/sub/deep.ans").size(), 4u + format::kStampBytes);
  EXPECT_EQ(ReadBytes("OUT.vki").size(), 16u);
}

TEST_F(Run, AStampReplacedInPlaceIsFlushedBeforeTheOutputs) {
  // Every operation of the run failed in turn: one of them is the flush of the 12 bytes
  // written over the earlier stamp, and it comes before the outputs are put in place.
  WriteBytes("A.ANS", FromHex("C1 08 8F 08 97 08 A6 08 8A 08 20 08 41"));
  Tag({"A"});
  session_.DataFilesName = "OUT";
  dosfs::ResetOperationCount();
  compiler::CompilationRun(Inputs(session_), display);
  const std::uint64_t operations = dosfs::OperationCount();
  std::vector<std::string> reports;
  for (std::uint64_t k = 1; k <= operations; ++k) {
    WriteBytes("A.ANS", FromHex("C1 08 8F 08 97 08 A6 08 8A 08 20 08 41"));
    std::filesystem::remove("OUT.vkd");
    std::filesystem::remove("OUT.vki");
    dosfs::InjectFailure(k, dosfs::FailKind::DiskFull);
    try {
      testing_support::AsTheProgram([&] { compiler::CompilationRun(Inputs(session_), display); });
    } catch (const ProgramEnd& end) {
      reports.push_back(end.lines.at(0));
      if (end.lines.at(0) ==
          "Runtime error 101 at flushing A.ans (A.ANS: No space left on device).") {
        EXPECT_FALSE(Exists("OUT.vki"));
      }
    }
    dosfs::ClearFailure();
  }
  EXPECT_NE(std::find(reports.begin(), reports.end(),
                      "Runtime error 101 at flushing A.ans (A.ANS: No space left on device)."),
            reports.end());
}

}  // namespace

// A list names its screens in another case than the disk spells them: once that is seen,
// each screen is opened by the name it has, not first by a name that fails. Where both
// spellings are there, the one asked for is still taken.
TEST_F(Run, EachScreenIsOpenedByTheSpellingTheDirectoryHas) {
  auto operationsOfRun = [&](const std::vector<std::string>& files) {
    std::filesystem::remove_all("ansi");
    std::filesystem::remove("OUT.vkd");
    std::filesystem::remove("OUT.vki");
    std::filesystem::create_directory("ansi");
    for (const std::string& f : files) WriteText("ansi/" + f, "screen " + f);
    Tag({"S1", "S2", "S3", "S4", "S5"});
    session_.AnsiPath = "ansi";
    session::BuildSearchMask(session_);
    session_.DataFilesName = "OUT";
    dosfs::ResetOperationCount();
    compiler::CompilationRun(Inputs(session_), display);
    return dosfs::OperationCount();
  };
  const std::uint64_t asked = operationsOfRun({"S1.ans", "S2.ans", "S3.ans", "S4.ans", "S5.ans"});
  const std::uint64_t other = operationsOfRun({"S1.ANS", "S2.ANS", "S3.ANS", "S4.ANS", "S5.ANS"});
  EXPECT_EQ(other, asked + 1);  // only the first screen is tried as asked

  operationsOfRun({"S1.ANS", "S2.ans", "S2.ANS", "S3.ANS", "S4.ANS", "S5.ANS"});
  EXPECT_EQ(ReadBytes("ansi/S2.ANS"), ToBytes("screen S2.ANS"));
  EXPECT_EQ(ReadBytes("ansi/S2.ans").size(), 13u + format::kStampBytes);
  EXPECT_EQ(ReadBytes("ansi/S5.ANS").size(), 13u + format::kStampBytes);
  EXPECT_EQ(ReadBytes("OUT.vki").size(), 5u * 8u);
}

// A stamped screen keeps its mode whatever the process's umask would take from a new file.
TEST_F(Run, AStampedScreenKeepsItsModeUnderAnyUmask) {
  struct Case {
    mode_t umask;
    mode_t mode;
  };
  const Case cases[] = {{022, 0644}, {022, 0666}, {077, 0664}, {027, 0600}, {0, 0606}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.umask) + " " + std::to_string(c.mode));
    std::filesystem::remove("OUT.vkd");
    std::filesystem::remove("OUT.vki");
    WriteText("A.ANS", "a");
    ASSERT_EQ(::chmod("A.ANS", c.mode), 0);
    Tag({"A"});
    session_.DataFilesName = "OUT";
    const mode_t before = ::umask(c.umask);
    compiler::CompilationRun(Inputs(session_), display);
    ::umask(before);
    struct stat st {};
    ASSERT_EQ(::stat("A.ANS", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(ReadBytes("A.ANS").size(), 1u + format::kStampBytes);
  }
}

// In a set-group-ID directory a new file takes the directory's group; a screen of another
// group keeps its own all the same.
TEST_F(Run, AStampedScreenKeepsItsGroupInASetGroupIdDirectory) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the directory another group";
  constexpr gid_t kOther = 65534;
  ASSERT_EQ(::chown(".", static_cast<uid_t>(-1), kOther), 0);
  ASSERT_EQ(::chmod(".", 02775), 0);
  for (const char* name : {"A", "B"}) {
    WriteText(std::string(name) + ".ANS", name);
    ASSERT_EQ(::chown((std::string(name) + ".ANS").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod((std::string(name) + ".ANS").c_str(), 0644), 0);
  }
  Tag({"A", "B"});
  session_.DataFilesName = "OUT";
  compiler::CompilationRun(Inputs(session_), display);
  for (const char* name : {"A.ANS", "B.ANS"}) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(::stat(name, &st), 0);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(ReadBytes(name).size(), 1u + format::kStampBytes);
  }
}

// The replaced screens' descriptors are closed as the run goes, not kept to its end: a run
// of many more screens than descriptors it may open compiles them all.
TEST_F(Run, ReplacedScreensAreClosedAsTheRunGoes) {
  constexpr int kScreens = 1200;
  std::vector<std::string> names;
  for (int n = 1; n <= kScreens; ++n) {
    names.push_back("S" + std::to_string(n));
    WriteText(names.back() + ".ANS", "screen " + std::to_string(n));
  }
  Tag(names);
  session_.DataFilesName = "OUT";
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  struct rlimit few = before;
  few.rlim_cur = 400;  // two batches of a screen and its temporary each, and some room
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  compiler::CompilationRun(Inputs(session_), display);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_EQ(ReadBytes("OUT.vki").size(), kScreens * 8u);
  for (const std::string& name : {names.front(), names.back()})
    EXPECT_TRUE(format::PassesStampTest(ReadBytes(name + ".ANS"))) << name;
}

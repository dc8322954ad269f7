// The file layer's primitives of a run's commit: the commit record that repairs a pair
// split between its two renames, the removal of what a killed run left, the directory lock,
// the room made for the descriptors a run keeps open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "dosfs/dosfs.h"
#include "support/support.h"

using namespace vk;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::set<std::string> Names(const std::string& dir = ".") {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

// Two finished temporaries of a new pair beside an old one, and their record.
struct NewPair {
  dosfs::NewFile data, index;
  void Make() {
    ASSERT_EQ(data.Create("MENUS.vkd"), 0);
    ASSERT_EQ(index.Create("MENUS.vki"), 0);
    data.file().Write("new data", 8);
    index.file().Write("new index", 9);
    data.Finish();
    index.Finish();
    ASSERT_EQ(dosfs::WritePairRecord(data, index, ".MENUS.vk-commit"), 0);
  }
};

// Killed after none, one or both renames: whichever temporary is still there is renamed, so
// the pair is new/new, and nothing of the commit is left.
TEST(PairRecord, RollsForwardWhicheverTemporaryIsStillThere) {
  for (int renamedBeforeTheKill : {0, 1, 2}) {
    SCOPED_TRACE(renamedBeforeTheKill);
    TempDir dir;
    WriteText("MENUS.vkd", "old data");
    WriteText("MENUS.vki", "old index");
    NewPair pair;
    pair.Make();
    if (renamedBeforeTheKill >= 1) {
      ASSERT_EQ(pair.data.PutInPlace(), 0);
    }
    if (renamedBeforeTheKill >= 2) {
      ASSERT_EQ(pair.index.PutInPlace(), 0);
    }
    const std::string temps[2] = {pair.data.TempName(), pair.index.TempName()};
    bool rolled = false;
    EXPECT_EQ(dosfs::RollForwardPair(fs::current_path(), ".MENUS.vk-commit", &rolled), 0);
    EXPECT_EQ(rolled, renamedBeforeTheKill < 2);
    EXPECT_EQ(ReadBytes("MENUS.vkd"), ToBytes("new data"));
    EXPECT_EQ(ReadBytes("MENUS.vki"), ToBytes("new index"));
    EXPECT_EQ(Names(), (std::set<std::string>{"MENUS.vkd", "MENUS.vki"}));
    EXPECT_FALSE(Exists(temps[0]) || Exists(temps[1]));
  }
}

// A record cut short or changed (a crash before it was flushed) means the renames had not
// begun: the old pair stays, and the record goes.
TEST(PairRecord, ATornRecordRenamesNothing) {
  for (int cut : {0, 5, 40, -1}) {
    SCOPED_TRACE(cut);
    TempDir dir;
    WriteText("MENUS.vkd", "old data");
    WriteText("MENUS.vki", "old index");
    NewPair pair;
    pair.Make();
    Bytes record = ReadBytes(".MENUS.vk-commit");
    if (cut >= 0)
      record.resize(static_cast<std::size_t>(cut));
    else
      record[record.size() / 2] ^= 1;  // one bit off: the CRC tells
    WriteBytes(".MENUS.vk-commit", record);
    EXPECT_EQ(dosfs::RollForwardPair(fs::current_path(), ".MENUS.vk-commit"), 0);
    EXPECT_EQ(ReadBytes("MENUS.vkd"), ToBytes("old data"));
    EXPECT_EQ(ReadBytes("MENUS.vki"), ToBytes("old index"));
    EXPECT_FALSE(Exists(".MENUS.vk-commit"));
  }
}

TEST(PairRecord, NoRecordNothingDone) {
  TempDir dir;
  WriteText("MENUS.vkd", "old data");
  bool rolled = true;
  EXPECT_EQ(dosfs::RollForwardPair(fs::current_path(), ".MENUS.vk-commit", &rolled), 0);
  EXPECT_FALSE(rolled);
  EXPECT_EQ(Names(), std::set<std::string>{"MENUS.vkd"});
}

// Only names of the program's own pattern go, only regular files, and a link is never
// followed.
TEST(Leftovers, OnlyTheProgramsOwnRegularTemporariesAreRemoved) {
  TempDir dir;
  WriteText("target", "someone else's");
  for (const char* name : {".MENUS.vkd.Ab12Cd", ".MENUS.vkd.Ab12Cd.old", ".MENUS.vki.zz99YY"})
    WriteText(name, "left by a killed run");
  for (const char* name : {".MENUS.vkd.short", ".MENUS.vkd.Ab1-Cd", ".OTHER.vkd.Ab12Cd",
                           "MENUS.vkd.Ab12Cd", ".MENUS.vk-commit", ".MENUS.vkd.Ab12Cd.new"})
    WriteText(name, "not ours to remove");
  fs::create_symlink("target", ".MENUS.vki.Li9k00");
  fs::create_directory(".MENUS.vki.Di9r00");
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  int removed = dosfs::RemoveTemporaries(
      fd, [](std::string_view base) { return base == "MENUS.vkd" || base == "MENUS.vki"; });
  ::close(fd);
  EXPECT_EQ(removed, 3);
  EXPECT_EQ(Names(), (std::set<std::string>{"target", ".MENUS.vkd.short", ".MENUS.vkd.Ab1-Cd",
                                            ".OTHER.vkd.Ab12Cd", "MENUS.vkd.Ab12Cd",
                                            ".MENUS.vk-commit", ".MENUS.vkd.Ab12Cd.new",
                                            ".MENUS.vki.Li9k00", ".MENUS.vki.Di9r00"}));
  EXPECT_EQ(ReadBytes("target"), ToBytes("someone else's"));
}

// A screen rewritten in place (its directory takes no new name) torn by a crash: the next
// run finishes it from its recovery copy; a copy that is itself torn never touches it.
TEST(RecoveryCopy, FinishesATornScreenAndNeverAppliesATornCopy) {
  for (bool copyWhole : {true, false}) {
    SCOPED_TRACE(copyWhole);
    TempDir dir;
    fs::create_directory("ansi");
    WriteText("ansi/MAIN.ANS", "old screen");
    const std::string screen = fs::current_path() / "ansi" / "MAIN.ANS";
    {
      dosfs::RecoveryCopy copy;
      ASSERT_EQ(copy.Create(fs::current_path(), "MENUS.vkd", screen), 0);
      ASSERT_EQ(copy.Append("STAMP:", 6), 0);
      ASSERT_EQ(copy.Append("old screen", 10), 0);
      ASSERT_EQ(copy.Finish(), 0);
      Bytes kept = ReadBytes(copy.Path());
      if (!copyWhole) kept.resize(kept.size() - 3);
      WriteBytes("kept", kept);
    }  // an unfinished copy is removed with the object: laid again as a crash leaves it
    std::set<std::string> left = Names();
    ASSERT_EQ(left.size(), 2u) << "the copy was not removed";
    fs::rename("kept", ".MENUS.vkd.vk-screen.Ab12Cd");
    WriteText("ansi/MAIN.ANS", copyWhole ? "STAMP:old" : "old screen");  // torn midway
    EXPECT_EQ(dosfs::FinishRecoveryCopies(fs::current_path()), 0);
    EXPECT_EQ(ReadBytes("ansi/MAIN.ANS"), ToBytes(copyWhole ? "STAMP:old screen" : "old screen"));
    EXPECT_EQ(Names(), std::set<std::string>{"ansi"});
  }
}

// The data files lock is the directory's: a second holder waits, nothing is made, and a
// descriptor of that directory is told apart from another's.
TEST(DirectoryLock, LocksTheDataFilesDirectoryAndMakesNothing) {
  TempDir dir;
  fs::create_directory("out");
  fs::create_directory("ansi");
  dosfs::SetLockWait({2, 1});
  dosfs::DirectoryLock first, second;
  EXPECT_EQ(first.TakeFor("out/MENUS"), dosfs::LockResult::Held);
  EXPECT_EQ(second.TakeFor("out\\MENUS"), dosfs::LockResult::Busy);
  EXPECT_EQ(second.TakeFor("nodir/MENUS"), dosfs::LockResult::Unavailable);
  const int out = ::open("out", O_RDONLY | O_DIRECTORY), ansi = ::open("ansi", O_RDONLY);
  EXPECT_TRUE(first.Covers(out));
  EXPECT_FALSE(first.Covers(ansi));
  ::close(out);
  ::close(ansi);
  first.Release();
  EXPECT_EQ(second.TakeFor("out/MENUS"), dosfs::LockResult::Held);
  dosfs::SetLockWait({});
  EXPECT_EQ(Names("out"), std::set<std::string>{});
}

}  // namespace

namespace {

// The size of this process's table of descriptors, as the kernel reports it.
int DescriptorTableSize() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("FDSize:", 0) == 0) return std::stoi(line.substr(7));
  return -1;
}

// Runs check in a child process (whose descriptor table starts at the size its open
// descriptors need): its exit code, 0 when it holds, 2 when it cannot tell here.
template <class Check>
int InChild(Check check) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(check());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

TEST(Descriptors, TheTableIsGrownAtOnceAndNoDescriptorIsLeftOpen) {
  const int result = InChild([] {
    const int before = DescriptorTableSize();
    const auto open = [] {
      return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
    };
    const auto opened = open();
    dosfs::MakeRoomForDescriptors();
    struct rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return 1;
    const auto wanted = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1024));
    if (before >= wanted || wanted <= 64) return 2;
    const bool raised = files.rlim_cur >= 4096 || files.rlim_cur == files.rlim_max;
    return DescriptorTableSize() >= wanted && open() == opened && raised ? 0 : 1;
  });
  if (result == 2) GTEST_SKIP() << "the descriptor table is this size already here";
  EXPECT_EQ(result, 0);
}

// Left closed by whoever started the program, each is /dev/null afterwards; those open
// stay as they were.
TEST(Descriptors, StandardDescriptorsLeftClosedAreOpenedOnTheNullDevice) {
  for (unsigned closed : {0u, 1u, 2u, 4u, 5u, 6u, 7u}) {
    SCOPED_TRACE(closed);
    const int result = InChild([closed] {
      char kept[3][64] = {};
      for (int fd = 0; fd <= 2; ++fd) {
        if (closed & (1u << fd)) {
          ::close(fd);
        } else {
          std::string link = "/proc/self/fd/" + std::to_string(fd);
          if (::readlink(link.c_str(), kept[fd], sizeof kept[fd] - 1) < 0) return 3;
        }
      }
      if (dosfs::OpenClosedStandardDescriptors() != closed) return 1;
      for (int fd = 0; fd <= 2; ++fd) {
        char now[64] = {};
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        if (::readlink(link.c_str(), now, sizeof now - 1) < 0) return 1;
        if (std::strcmp(now, closed & (1u << fd) ? "/dev/null" : kept[fd]) != 0) return 1;
        const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
        if (closed & (1u << fd) && mode != (fd == 0 ? O_RDONLY : O_WRONLY)) return 1;
      }
      const int next = ::open("/proc/self/status", O_RDONLY);
      return next > 2 ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
  }
}

TEST(Descriptors, ADescriptorTheProcessHoldsWhereTheTableIsGrownStaysAsItWas) {
  const int result = InChild([] {
    dosfs::MakeRoomForDescriptors();
    struct rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur < 1024) return 2;
    const int given = ::open("/proc/self/status", O_RDONLY);
    if (given < 0 || ::dup2(given, 1023) != 1023) return 1;
    dosfs::MakeRoomForDescriptors();
    struct stat a {
    }, b{};
    return ::fstat(given, &a) == 0 && ::fstat(1023, &b) == 0 && a.st_ino == b.st_ino ? 0 : 1;
  });
  if (result == 2) GTEST_SKIP() << "fewer than 1024 descriptors may be open here";
  EXPECT_EQ(result, 0);
}

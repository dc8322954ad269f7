/*
 * Checks how a lock on a file is taken, waited for, refused and given back. The tests use names
 * relative to a temporary directory, and two FileLock objects in one process compete as two runs
 * would; a forked child plays the holder that is killed. Busy means another holder outlasted the
 * tries, Unavailable that the name cannot serve as a lock file, with the reason in Error().
 */
#include "dosfs/lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "dosfs/dosfs.h"
#include "support/support.h"

using namespace vk;
using namespace testing_support;

namespace {

class Lock : public ::testing::Test {
 protected:
  // The wait setting outlives the test object, so TearDown has to put the default-built one back.
  void SetUp() override { dosfs::SetLockWait({3, 1}); }
  void TearDown() override { dosfs::SetLockWait({}); }
  TempDir dir;
};

TEST_F(Lock, IsMadeEmptyAndLeftInPlaceAndNeverTruncated) {
  dosfs::FileLock lock;
  EXPECT_EQ(lock.Take("MENUS.lck"), dosfs::LockResult::Held);
  EXPECT_TRUE(lock.Held());
  lock.Release();
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(ReadBytes("MENUS.lck"), Bytes{});

  // Whatever a lock file holds stays; its name is found as names are, without regard to case.
  WriteText("LIST.LCK", "kept");
  EXPECT_EQ(lock.Take("list.lck"), dosfs::LockResult::Held);
  lock.Release();
  EXPECT_EQ(ReadBytes("LIST.LCK"), ToBytes("kept"));
  EXPECT_FALSE(Exists("list.lck"));
}

TEST_F(Lock, WaitsItsTriesThenRefusesAndIsFreeOnceReleased) {
  dosfs::FileLock first, second;
  ASSERT_EQ(first.Take("MENUS.lck"), dosfs::LockResult::Held);
  int pauses = 0;
  EXPECT_EQ(second.Take("MENUS.lck", [&] { ++pauses; }), dosfs::LockResult::Busy);
  EXPECT_EQ(pauses, 2);  // three tries, a pause between two
  EXPECT_FALSE(second.Held());

  // With one try there is no gap between tries, so the callback must not run at all.
  dosfs::SetLockWait({1, 1});
  pauses = 0;
  EXPECT_EQ(second.Take("MENUS.lck", [&] { ++pauses; }), dosfs::LockResult::Busy);
  EXPECT_EQ(pauses, 0);

  first.Release();
  EXPECT_EQ(second.Take("MENUS.lck"), dosfs::LockResult::Held);
}

TEST_F(Lock, TheWaitEndsWhenThePauseThrows) {
  dosfs::FileLock first, second;
  ASSERT_EQ(first.Take("MENUS.lck"), dosfs::LockResult::Held);
  // The exception passes out of Take and must leave second usable: the last line takes the lock
  // with the same object.
  EXPECT_THROW(second.Take("MENUS.lck", [] { throw std::runtime_error("signal"); }),
               std::runtime_error);
  first.Release();
  EXPECT_EQ(second.Take("MENUS.lck"), dosfs::LockResult::Held);
}

// The kernel drops the lock of a process that was killed: it never blocks the next run.
TEST_F(Lock, AKilledHolderLeavesItFree) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dosfs::FileLock held;
    char ok = held.Take("MENUS.lck") == dosfs::LockResult::Held ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    // Sleeping here keeps held from being destroyed, so the lock ends by the kill and not by a
    // release.
    for (;;) ::pause();
  }
  char ok = 0;
  // Blocks until the child has tried the lock, so the Busy below does not depend on timing.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  dosfs::FileLock lock;
  EXPECT_EQ(lock.Take("MENUS.lck"), dosfs::LockResult::Busy);
  ::kill(child, SIGKILL);
  // Waiting for the child makes sure its descriptors are closed before the lock is tried again.
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(lock.Take("MENUS.lck"), dosfs::LockResult::Held);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(Lock, TakesNothingButAPlainFile) {
  WriteText("target", "someone else's");
  std::filesystem::create_symlink("target", "LINK.lck");
  // An open that followed this link would create nowhere, which a check at the end rules out.
  std::filesystem::create_symlink("nowhere", "DANGLING.lck");
  std::filesystem::create_directory("DIR.lck");
  ASSERT_EQ(::mkfifo("PIPE.lck", 0644), 0);
  std::filesystem::create_directory("ro");
  ::chmod("ro", 0555);
  struct Case {
    const char* name;
    int error;
  } cases[] = {
      {"LINK.lck", dosfs::kAccessDenied},     {"DANGLING.lck", dosfs::kAccessDenied},
      {"DIR.lck", dosfs::kAccessDenied},      {"PIPE.lck", dosfs::kAccessDenied},
      {"ro/MENUS.lck", dosfs::kAccessDenied}, {"nodir/MENUS.lck", dosfs::kPathNotFound},
  };
  for (const Case& c : cases) {
    dosfs::FileLock lock;
    EXPECT_EQ(lock.Take(c.name), dosfs::LockResult::Unavailable) << c.name;
    EXPECT_EQ(lock.Error(), c.error) << c.name;
    EXPECT_FALSE(lock.Held());
  }
  EXPECT_EQ(ReadBytes("target"), ToBytes("someone else's"));
  EXPECT_FALSE(Exists("nowhere"));
  EXPECT_FALSE(Exists("ro/MENUS.lck"));
  ::chmod("ro", 0755);
}

}  // namespace

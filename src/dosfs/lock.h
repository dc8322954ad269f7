#pragma once
// An exclusive lock that keeps two programs off the same files while one of them works on
// them: an flock on a lock file beside those files. The kernel drops it with its holder,
// so a run that was killed never leaves the files locked.
#include <functional>
#include <string>
#include <string_view>

namespace vk::dosfs {

// DOS error number for a lock held by another process; the exit code of a run that gave up
// waiting for one.
constexpr int kLockViolation = 33;

enum class LockResult {
  Held,         // ours until Release or the end of the FileLock
  Busy,         // held by another process for the whole wait
  Unavailable,  // no lock file can be opened or made there (Error says why)
};

// How long Take waits for a lock held elsewhere: this many tries, with a pause between
// two. 10 seconds unless a test shortens it.
struct LockWait {
  int tries = 100;
  unsigned pauseMs = 100;
};
void SetLockWait(LockWait wait);
LockWait CurrentLockWait();

class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();  // releases

  // Opens the lock file dosName, creating it empty when it is missing, and takes an
  // exclusive lock on it, trying again as CurrentLockWait says while another process holds
  // it; betweenTries (if any) is called in each pause and may end the wait by throwing.
  // The lock file is never written, truncated or removed (removing it would let a third
  // program lock a new file while this one is held). Only a plain file is taken: a
  // symbolic link, a directory, a device or a pipe in its place is Unavailable, as is a
  // missing or read-only directory and a name no file may have (NamesAFile).
  LockResult Take(std::string_view dosName, const std::function<void()>& betweenTries = {});
  // The same for the hidden lock file of the file guarded ("files\MENUS" is locked through
  // "files\.MENUS.lck"): out of the guarded name's pattern, so a SysOp who offers
  // "MENUS.*" does not offer the lock. guarded must name a file (NamesAFile).
  LockResult TakeHidden(std::string_view guarded, const std::function<void()>& betweenTries = {},
                        const LockWait* wait = nullptr);
  LockResult TakeHidden(std::string_view guarded, const std::function<void()>& betweenTries,
                        LockWait wait) {
    return TakeHidden(guarded, betweenTries, &wait);
  }
  // Gives the lock up and closes the lock file; the file stays.
  void Release();

  bool Held() const { return fd_ >= 0; }
  // The DOS error number behind the last Unavailable.
  int Error() const { return error_; }

 private:
  LockResult TakeResolved(std::string_view dosName, const std::function<void()>& betweenTries,
                          const LockWait* wait);
  int fd_ = -1;
  int error_ = 0;
};

// An exclusive flock on a directory itself: nothing is made beside the files it guards,
// and the kernel drops it with its holder. Released when the object goes.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

  // Locks the directory that holds the data files dataFilesName (".vkd" and ".vki", looked
  // up as they are created, a link resolved), with the bounded wait of FileLock::Take (or
  // wait). Unavailable when there is no such directory or it cannot be opened.
  LockResult TakeFor(std::string_view dataFilesName, const std::function<void()>& betweenTries = {},
                     const LockWait* wait = nullptr);
  void Release();
  bool Held() const { return fd_ >= 0; }
  // Whether the directory open as dirFd is the one locked (a second lock on it through
  // another descriptor would wait for this one).
  bool Covers(int dirFd) const;
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// The hidden lock file's DOS name for guarded: "files\MENUS" gives "files\.MENUS.lck".
std::string HiddenLockName(std::string_view guarded);

// Takes an exclusive flock on an open descriptor (a directory's: the lock leaves no file),
// with the same bounded wait as FileLock::Take; the lock goes when the descriptor is closed
// or Unlock is called. Unavailable when the descriptor cannot be locked.
LockResult LockDescriptor(int fd, const std::function<void()>& betweenTries = {},
                          const LockWait* wait = nullptr);
void UnlockDescriptor(int fd);

}  // namespace vk::dosfs

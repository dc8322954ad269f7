#include "dosfs/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "dosfs/failures.h"
#include "dosfs/names.h"
#include "dosfs/replace.h"
#include "dosfs/sys.h"

namespace vk::dosfs {
namespace {

// Read-only is enough for flock, and lets a run of another user lock a file that this one
// made. Non-blocking, so that a pipe in its place never stalls the open; never following
// a link of the last step, so the lock cannot be pointed at a file elsewhere.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK;

int OpenLockFile(const std::string& path, int& error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
    // A directory without any write bit is read-only, for root too: nothing is made there.
    struct stat dir {};
    if (::stat(sys::DirOf(path).c_str(), &dir) == 0 && sys::ReadOnlyByMode(dir)) {
      error = kAccessDenied;
      return -1;
    }
  }
  sys::Opened opened = sys::Open(path, kOpenFlags | O_CREAT, 0666);
  if (opened.fd < 0) {
    error = opened.error == ENOENT || opened.error == ENOTDIR ? kPathNotFound : kAccessDenied;
    return -1;
  }
  if (::fstat(opened.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(opened.fd);
    error = kAccessDenied;
    return -1;
  }
  return opened.fd;
}

void Pause(unsigned ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

void SetLockWait(LockWait wait) {
  sys::Current().lockWait = wait;
}

LockWait CurrentLockWait() {
  return sys::Current().lockWait;
}

FileLock::~FileLock() {
  Release();
}

std::string HiddenLockName(std::string_view guarded) {
  std::size_t cut = guarded.find_last_of("\\/");
  if (cut == std::string_view::npos && guarded.size() >= 2 && guarded[1] == ':') cut = 1;
  const std::size_t at = cut == std::string_view::npos ? 0 : cut + 1;
  return std::string(guarded.substr(0, at)) + "." + std::string(guarded.substr(at)) + ".lck";
}

LockResult LockDescriptor(int fd, const std::function<void()>& betweenTries,
                          const LockWait* given) {
  const LockWait wait = given ? *given : sys::Current().lockWait;
  for (int attempt = 1;; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockResult::Held;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return LockResult::Unavailable;
    if (attempt >= wait.tries) return LockResult::Busy;
    if (betweenTries) betweenTries();
    Pause(wait.pauseMs);
  }
}

void UnlockDescriptor(int fd) {
  if (fd >= 0) ::flock(fd, LOCK_UN);
}

LockResult FileLock::Take(std::string_view dosName, const std::function<void()>& betweenTries) {
  Release();
  error_ = 0;
  if (!NamesAFile(dosName)) {
    error_ = kPathNotFound;
    return LockResult::Unavailable;
  }
  return TakeResolved(dosName, betweenTries, nullptr);
}

LockResult FileLock::TakeHidden(std::string_view guarded, const std::function<void()>& betweenTries,
                                const LockWait* wait) {
  Release();
  error_ = 0;
  if (!NamesAFile(guarded)) {
    error_ = kPathNotFound;
    return LockResult::Unavailable;
  }
  return TakeResolved(HiddenLockName(guarded), betweenTries, wait);
}

namespace {

// Locks fd with the bounded wait; a held lock keeps fd in kept, anything else closes it
// (an end thrown between tries too).
LockResult KeepIfLocked(int fd, int& kept, int& error, const std::function<void()>& betweenTries,
                        const LockWait* wait) {
  LockResult result;
  try {
    result = LockDescriptor(fd, betweenTries, wait);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (result == LockResult::Held) {
    kept = fd;
    return result;
  }
  ::close(fd);
  if (result == LockResult::Unavailable) error = kAccessDenied;
  return result;
}

}  // namespace

LockResult FileLock::TakeResolved(std::string_view dosName,
                                  const std::function<void()>& betweenTries, const LockWait* wait) {
  Lookup found = Resolve(dosName);
  if (found.error == kPathNotFound) {
    error_ = kPathNotFound;
    return LockResult::Unavailable;
  }
  int fd = OpenLockFile(found.path, error_);
  if (fd < 0) return LockResult::Unavailable;
  return KeepIfLocked(fd, fd_, error_, betweenTries, wait);
}

DirectoryLock::~DirectoryLock() {
  Release();
}

LockResult DirectoryLock::TakeFor(std::string_view dataFilesName,
                                  const std::function<void()>& betweenTries, const LockWait* wait) {
  Release();
  error_ = 0;
  PairPlace place = PlaceOfPair(dataFilesName);
  if (place.error != 0) {
    error_ = place.error;
    return LockResult::Unavailable;
  }
  // Not a counted operation: a directory that cannot be opened is one where the data files
  // cannot be created either, which the create then tells.
  int fd = ::open(place.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno == ENOENT || errno == ENOTDIR ? kPathNotFound : kAccessDenied;
    return LockResult::Unavailable;
  }
  return KeepIfLocked(fd, fd_, error_, betweenTries, wait);
}

void DirectoryLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

bool DirectoryLock::Covers(int dirFd) const {
  struct stat a {
  }, b{};
  return fd_ >= 0 && ::fstat(fd_, &a) == 0 && ::fstat(dirFd, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

void FileLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // drops the lock
  fd_ = -1;
}

}  // namespace vk::dosfs

/*
 * Wraps POSIX file calls so that each outcome comes back as a value with its errno, finishes
 * partial transfers, and turns errno values into DOS error numbers or words. Operations that ask
 * Injected first are numbered in one shared state, where a chosen number can be made to fail;
 * ownership, mode and attribute calls bypass that count. The state has no lock, so counted
 * operations and the functions that arm or clear faults must not run on several threads at once.
 * MakeTemp, the transfers, Sync, Rename and SyncDir are the steps for replacing a file through a
 * temporary beside it.
 */
#include "dosfs/sys.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <locale.h>
#include <string.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/upper_case.h"
#include "dosfs/encoding.h"
#include "dosfs/failures.h"
#include "dosfs/io_error.h"

namespace vk::dosfs {
namespace {

sys::State state;

}  // namespace

// Restarts the count, so n is relative to this call: with n = 3 two operations pass and the third
// fails. A hook already set stays in place.
void InjectFailure(std::uint64_t n, FailKind kind) {
  sys::State::Failures& f = state.failures;
  f.operations = 0;
  f.failAt = n;
  f.failKind = kind;
}

void SetOperationHook(std::function<void()> hook) {
  state.failures.hook = std::move(hook);
}

// Replaces the whole group, so the hook and the count go along with the armed fault.
void ClearFailure() {
  state.failures = {};
}

std::uint64_t OperationCount() {
  return state.failures.operations;
}

// An armed fault stays armed and falls due again, counted from here.
void ResetOperationCount() {
  state.failures.operations = 0;
}

// Also drops the lock wait and the name rule, which have to be set up again afterwards.
void ResetFileLayer() {
  state = {};
}

namespace sys {

State& Current() {
  return state;
}

// The hook runs before the count goes up, so it may still arm a fault for this very operation. A
// hook that makes a counted call itself comes back in here and is called again.
Injection Injected(Op op) {
  State::Failures& f = state.failures;
  if (f.hook) f.hook();
  ++f.operations;
  // Equality makes the fault strike once: later operations have higher numbers and run normally.
  if (f.failAt == 0 || f.operations != f.failAt) return {};
  switch (f.failKind) {
    case FailKind::AccessDenied:
      return {EACCES};
    case FailKind::DiskFull:
      // A read cannot run out of disk space, so it gets a plain I/O error instead.
      return {op == Op::Read ? EIO : ENOSPC};
    case FailKind::ShortRead:
      // On anything but a read this uses up the number without any effect.
      return {0, op == Op::Read};
  }
  return {};
}

Opened Open(const std::string& path, int flags, mode_t mode) {
  if (Injection fault = Injected(Op::Open); fault.error != 0) return {-1, fault.error};
  int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  return fd >= 0 ? Opened{fd} : Opened{-1, errno};
}

Opened OpenAt(int dirFd, const std::string& name, int flags, mode_t mode) {
  if (Injection fault = Injected(Op::Open); fault.error != 0) return {-1, fault.error};
  int fd = ::openat(dirFd, name.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  return fd >= 0 ? Opened{fd} : Opened{-1, errno};
}

Opened OpenBeneath(int dirFd, const std::string& path, int flags) {
  if (Injection fault = Injected(Op::Open); fault.error != 0) return {-1, fault.error};
  open_how how{};
  // The mode in how stays 0, which the kernel demands of an open that creates nothing.
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NOCTTY);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // EAGAIN: a rename elsewhere on the system raced a ".." step; the call is to be repeated.
  long fd = -1;
  // The tries are bounded; if the last one is raced too, the caller gets EAGAIN.
  for (int attempt = 0; attempt < 16; ++attempt) {
    fd = ::syscall(SYS_openat2, dirFd, path.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != EAGAIN) break;
  }
  return fd >= 0 ? Opened{static_cast<int>(fd)} : Opened{-1, errno};
}

// Repeats the call until count bytes are in or the file ends, so fewer bytes with error 0 mean end
// of file or an injected short read. After a real error, done still tells how much arrived before
// it.
Transfer Read(int fd, void* buffer, std::size_t count, long long offset) {
  Injection fault = Injected(Op::Read);
  if (fault.error != 0) return {0, fault.error};
  // Asked for 9 bytes, it reads 4 and reports no error, just as if the file ended there.
  if (fault.shortRead) count /= 2;
  Transfer t;
  auto* p = static_cast<char*>(buffer);
  while (t.done < count) {
    // pread leaves the file position alone; only a negative offset uses and moves it.
    ssize_t n = offset < 0 ? ::read(fd, p + t.done, count - t.done)
                           : ::pread(fd, p + t.done, count - t.done, offset + t.done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {t.done, errno};
    if (n == 0) break;
    t.done += static_cast<std::size_t>(n);
  }
  return t;
}

Transfer Write(int fd, const void* buffer, std::size_t count, long long offset) {
  if (Injection fault = Injected(Op::Write); fault.error != 0) {
    // A disk that fills up takes part of the write first.
    if (fault.error == ENOSPC && count > 1) {
      // With a count of 9, 4 bytes really reach the file before the error is returned.
      std::size_t half = count / 2;
      // The outcome makes no difference, since ENOSPC is returned either way.
      if (offset < 0 ? ::write(fd, buffer, half) : ::pwrite(fd, buffer, half, offset)) {
      }
    }
    return {0, fault.error};
  }
  Transfer t;
  auto* p = static_cast<const char*>(buffer);
  while (t.done < count) {
    ssize_t n = offset < 0 ? ::write(fd, p + t.done, count - t.done)
                           : ::pwrite(fd, p + t.done, count - t.done, offset + t.done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {t.done, errno};
    // No progress without an errno would loop forever, so it is reported as a full disk.
    if (n == 0) return {t.done, ENOSPC};
    t.done += static_cast<std::size_t>(n);
  }
  return t;
}

int Fstat(int fd, struct stat& st) {
  if (Injection fault = Injected(Op::Seek); fault.error != 0) return fault.error;
  return ::fstat(fd, &st) == 0 ? 0 : errno;
}

int Sync(int fd) {
  if (Injection fault = Injected(Op::Sync); fault.error != 0) return fault.error;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// The real close comes first, so an injected fault does not leak the descriptor.
int Close(int fd) {
  Injection fault = Injected(Op::Close);
  int rc = ::close(fd);
  if (fault.error != 0) return fault.error;
  return rc == 0 ? 0 : errno;
}

// Not counted: a fault injected here would pass a screen over, not fail an operation.
int Fchown(int fd, uid_t user, gid_t group) {
  return ::fchown(fd, user, group) == 0 ? 0 : errno;
}

int Fchmod(int fd, mode_t mode) {
  return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

namespace {

// list(buffer, size) and get(name, buffer, size) as listxattr and getxattr answer.
template <class List, class Get>
void CopyAttributesWith(List list, Get get, int to) {
  // A null buffer asks only for the size needed; zero or an error (no support, for one) ends the
  // copy quietly.
  ssize_t size = list(nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  size = list(names.data(), names.size());  // fewer if some went meanwhile
  if (size <= 0) return;
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
    const char* name = names.data() + at;
    // Names lie end to end, each closed by a NUL: "user.a" and "user.bc" fill 15 bytes, and at
    // goes 0, 7, 15. It moves on before the attribute is read, so a skipped one cannot stall the
    // loop.
    at += std::strlen(name) + 1;
    const ssize_t length = get(name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length));
    const ssize_t got = get(name, value.data(), value.size());
    // security.* and trusted.* may be refused: the new file keeps what the system gives it.
    if (got >= 0) ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0);
  }
}

}  // namespace

void CopyAttributes(int from, int to) {
  CopyAttributesWith([&](char* list, std::size_t size) { return ::flistxattr(from, list, size); },
                     [&](const char* name, void* value, std::size_t size) {
                       return ::fgetxattr(from, name, value, size);
                     },
                     to);
}

void CopyAttributes(const std::string& from, int to) {
  CopyAttributesWith(
      [&](char* list, std::size_t size) { return ::listxattr(from.c_str(), list, size); },
      [&](const char* name, void* value, std::size_t size) {
        return ::getxattr(from.c_str(), name, value, size);
      },
      to);
}

int Rename(const std::string& from, const std::string& to) {
  if (Injection fault = Injected(Op::Rename); fault.error != 0) return fault.error;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Both names are taken relative to dirFd, so relative ones stay in that directory even if its path
// changes meanwhile.
int RenameAt(int dirFd, const std::string& from, const std::string& to) {
  if (Injection fault = Injected(Op::Rename); fault.error != 0) return fault.error;
  return ::renameat(dirFd, from.c_str(), dirFd, to.c_str()) == 0 ? 0 : errno;
}

int SyncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;  // nothing to flush through
  int e = Sync(fd);
  ::close(fd);
  // EINVAL means the file system cannot sync a directory, which is not counted as a failure.
  return e == EINVAL ? 0 : e;
}

std::string RandomSuffix(int attempt) {
  std::uint64_t seed = 0;
  // GRND_NONBLOCK fails instead of waiting when the kernel's pool is not ready; clock, process id
  // and attempt then make the seed.
  if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed))
    seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(attempt);
  seed |= 1;  // xorshift never leaves 0
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out(6, 'X');
  for (char& c : out) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    c = kLetters[seed % 62];
  }
  return out;
}

Temporary MakeTemp(const std::string& target) {
  std::string dir = DirOf(target);
  struct stat st {};
  // Root could create the file regardless of the mode bits, so they are checked here. A failed
  // stat is left for mkostemp to report.
  if (::stat(dir.c_str(), &st) == 0 && ReadOnlyByMode(st)) return {-1, EACCES, {}};
  // "A.TXT" gives ".A.TXT.XXXXXX", while "./A.TXT" keeps its prefix and gives "./.A.TXT.XXXXXX".
  std::string pattern = Join(dir == "." && target.find('/') == std::string::npos ? "" : dir,
                             "." + BaseOf(target) + ".XXXXXX");
  if (Injection fault = Injected(Op::Open); fault.error != 0) return {-1, fault.error, {}};
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkostemp overwrites the X's in buf, which then holds the real path. The file starts with mode
  // 0600, whatever the target has.
  int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return {-1, errno, {}};
  return {fd, 0, buf.data()};
}

// Mode 0444 is read-only; 0464 is not, because the group may write.
bool ReadOnlyByMode(const struct stat& st) {
  return (st.st_mode & 0222) == 0;
}

int ReadError(int err) {
  return err == EACCES || err == EPERM ? kAccessDenied : kReadFault;
}

int WriteError(int err) {
  if (err == ENOENT || err == ENOTDIR) return kPathNotFound;  // its directory went away
  return err == EACCES || err == EPERM || err == EBADF || err == EROFS ? kAccessDenied
                                                                       : kWriteFault;
}

// ENOENT is a missing file here, whereas WriteError takes it for a missing path. Unlisted values,
// EISDIR and EROFS among them, become access denied.
int OpenError(int err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case ENOSPC:
    case EDQUOT:
      return kWriteFault;
    default:
      return kAccessDenied;
  }
}

std::string Reason(int err) {
  // The messages of the C locale: the report's words do not follow the user's language.
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (c == static_cast<locale_t>(0)) return "error " + std::to_string(err);
  return ::strerror_l(err, c);
}

std::string RefusalReason(const std::string& path, int err, const struct stat& st,
                          bool forWriting) {
  // Only this branch reads st, so its contents do not matter when err is set.
  if (err == 0) {
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISFIFO(st.st_mode)) return "a pipe";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    return "no write permission";  // read-only by its mode bits
  }
  switch (err) {
    case ENOENT:
      return "not found";
    case EISDIR:
      return "a directory";
    case EROFS:
      return "on a read-only file system";
    case ELOOP:
      return "a link that cannot be followed";
    case EACCES:
    case EPERM:
      // Only a file that is there can lack a permission (a refused directory is not).
      if (::access(path.c_str(), F_OK) == 0) {
        // access judges by the real user id and asks anew after the refusal, so it may find
        // nothing wrong; the general wording below covers that.
        if (::access(path.c_str(), R_OK) != 0) return "no read permission";
        if (forWriting && ::access(path.c_str(), W_OK) != 0) return "no write permission";
      }
      return "not permitted";
    default:
      return Reason(err);
  }
}

bool FindVariant(const std::string& dir, std::string_view name, std::string& found) {
  DirPtr d(::opendir(dir.empty() ? "." : dir.c_str()));
  if (!d) return false;
  bool any = false;
  while (dirent* e = ::readdir(d.get())) {
    std::string_view entry(e->d_name);
    // Comparison is by bytes, so capitals win: of "readme" and "README" the second is chosen, even
    // when name is spelled "readme".
    if (base::SameIgnoringCase(entry, name) && (!any || entry < found)) {
      // Copied because the entry's storage may be reused by the next readdir.
      found = std::string(entry);
      any = true;
    }
  }
  return any;
}

std::string ShortReadReason(std::size_t done, std::size_t asked) {
  return std::to_string(done) + " of " + std::to_string(asked) + " bytes read";
}

// If nothing on the way catches the exception, RunProgram turns it into the runtime-error end.
void Fail(int code, const char* what, const std::string& name, const std::string& diskName,
          const std::string& reason) {
  throw IoError{code, what, name, FromLocaleMarked(diskName), reason};
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// "A.TXT" gives "." and "/A.TXT" gives "/", so the result is never empty for these. With a
// trailing slash, "a/b/" gives "a/b" and BaseOf gives an empty name.
std::string DirOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace sys
}  // namespace vk::dosfs

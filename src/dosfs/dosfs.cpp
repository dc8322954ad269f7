/*
 * Turns DOS file names into POSIX paths and does reading, writing, safe replacement and wildcard
 * searches on them, answering with DOS error numbers. A name goes through MapName and Resolve to a
 * path, then to File, NewFile or DirSearch, whose system calls mostly pass through small wrappers.
 * Those wrappers share one process-wide operation counter, by which a chosen operation can be made
 * to fail. Opening and creating return an error code, while failures on an open file are thrown by
 * Fail. New content goes to a temporary beside its target and is flushed and closed before a
 * rename puts it in place.
 */
#include "dosfs/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vk::dosfs {
namespace {

// Failure injection: the operation numbered failAt (counting from 1) fails.
std::uint64_t operations = 0;
// Zero switches injection off; the counter is raised before the comparison, so the first operation
// is already number 1.
std::uint64_t failAt = 0;
FailKind failKind = FailKind::AccessDenied;

// Counts one operation; returns the errno to fake for it, 0 to go ahead, or -1 when a
// read is to come up short.
int Injected(Op op) {
  // The count comes first and the test is for equality: with failAt at 3, two operations go ahead,
  // the third fails and the fourth goes ahead again.
  ++operations;
  if (failAt == 0 || operations != failAt) return 0;
  switch (failKind) {
    case FailKind::AccessDenied:
      return EACCES;
    case FailKind::DiskFull:
      // A full disk does not hinder reading, so a read chosen here gets a plain I/O error instead.
      return op == Op::Read ? EIO : ENOSPC;
    case FailKind::ShortRead:
      return op == Op::Read ? -1 : 0;
  }
  return 0;
}

// Touches 'a' to 'z' and no other byte, whatever the locale, so code page letters above 127
// compare by their exact byte.
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// An empty dir stands for the current directory and adds no "./"; the root already ends in '/', so
// no second one is put in.
std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// "a/b.txt" gives "a", "/b.txt" gives "/" and a bare "b.txt" gives ".", so the result can always
// be opened as a directory.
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

// The spelling of name in dir that matches it without regard to case; the smallest such
// spelling when there are several, so the choice does not depend on directory order.
bool FindVariant(const std::string& dir, std::string_view name, std::string& found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    // The comparison goes by bytes, where capitals come first: of "Name.ans" and "NAME.ans" the
    // second wins, whichever readdir delivers first.
    if (SameIgnoringCase(entry, name) && (!any || entry < found)) {
      // The text is copied because the next readdir may overwrite the entry it points into.
      found = std::string(entry);
      any = true;
    }
  }
  closedir(d);
  return any;
}

// A read-only file or directory is one without any write bit: that is how the DOS
// read-only attribute shows here, and it holds for root as well.
bool ReadOnlyByMode(const struct stat& st) {
  // Mode 0444 has none of the three write bits and counts as read-only; 0644 keeps the owner's and
  // does not.
  return (st.st_mode & 0222) == 0;
}

int ReadError(int err) {
  return err == EACCES || err == EPERM ? kAccessDenied : kReadFault;
}

// EBADF is among the refusals because that is what a write through a descriptor opened for reading
// yields.
int WriteError(int err) {
  return err == EACCES || err == EPERM || err == EBADF || err == EROFS ? kAccessDenied
                                                                       : kWriteFault;
}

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
    // Whatever is not listed above, a lack of permission as much as a lack of descriptors, is
    // reported as access denied.
    default:
      return kAccessDenied;
  }
}

[[noreturn]] void Fail(int code, const char* what, const std::string& name) {
  throw RuntimeErrorEnd(code, std::string(what) + " " + name);
}

int SysOpen(const std::string& path, int flags, mode_t mode = 0) {
  // A faked failure leaves its code in errno as open itself does, so callers read errno without
  // telling the two apart.
  if (int e = Injected(Op::Open); e > 0) {
    errno = e;
    return -1;
  }
  return ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
}

// Reads count bytes at offset (or at the file position when offset is negative); returns
// how many came, or -errno.
long long SysRead(int fd, void* buffer, std::size_t count, long long offset) {
  int e = Injected(Op::Read);
  if (e > 0) return -e;
  // A faked short read asks for half: of 10 bytes 5 arrive, and the caller sees a count below what
  // it wanted, as at the end of a file.
  if (e < 0) count /= 2;
  std::size_t done = 0;
  auto* p = static_cast<char*>(buffer);
  // One call may deliver less than asked, so it repeats until count is reached or the file ends.
  // With an offset, pread leaves the descriptor's own position alone.
  while (done < count) {
    ssize_t n = offset < 0 ? ::read(fd, p + done, count - done)
                           : ::pread(fd, p + done, count - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

// Returns the full count or -errno, never a smaller count, so callers need to test only for a
// negative result.
long long SysWrite(int fd, const void* buffer, std::size_t count, long long offset) {
  int e = Injected(Op::Write);
  if (e > 0) {
    // A disk that fills up takes part of the write first.
    if (e == ENOSPC && count > 1) {
      std::size_t half = count / 2;
      // The result is looked at and dropped, because the operation is reported as failed whether
      // or not this half got through.
      if (offset < 0 ? ::write(fd, buffer, half) : ::pwrite(fd, buffer, half, offset)) {
      }
    }
    return -e;
  }
  std::size_t done = 0;
  auto* p = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = offset < 0 ? ::write(fd, p + done, count - done)
                           : ::pwrite(fd, p + done, count - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    // A write that takes nothing would keep the loop turning forever, so it is treated as a full
    // disk.
    if (n == 0) return -ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

// Gives a positive errno or 0, as do the sync, close and rename wrappers below, whereas SysRead
// and SysWrite negate theirs.
int SysFstat(int fd, struct stat& st) {
  if (int e = Injected(Op::Seek); e > 0) return e;
  return ::fstat(fd, &st) == 0 ? 0 : errno;
}

int SysSync(int fd) {
  if (int e = Injected(Op::Sync); e > 0) return e;
  return ::fsync(fd) == 0 ? 0 : errno;
}

int SysClose(int fd) {
  int e = Injected(Op::Close);
  int rc = ::close(fd);  // the descriptor goes in any case
  if (e > 0) return e;
  return rc == 0 ? 0 : errno;
}

int SysRename(const std::string& from, const std::string& to) {
  if (int e = Injected(Op::Rename); e > 0) return e;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Makes a rename in dir durable.
int SyncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;  // nothing to flush through
  int e = SysSync(fd);
  ::close(fd);
  // Some file systems answer EINVAL when asked to flush a directory; the rename has taken place by
  // then, so this does not count as a failure.
  return e == EINVAL ? 0 : e;
}

// A new, empty temporary beside target (same directory, so rename is atomic).
int MakeTemp(const std::string& target, std::string& tempPath) {
  std::string dir = DirOf(target);
  struct stat st {};
  // Root could create a file here despite missing write bits, so the mode is checked by hand. If
  // stat itself fails, mkostemp is left to report the reason.
  if (::stat(dir.c_str(), &st) == 0 && ReadOnlyByMode(st)) return EACCES;
  // "DATA.DAT" gets a temporary like ".DATA.DAT." plus six characters. The leading dot leaves an
  // empty DOS base, so a directory search never delivers it.
  std::string pattern = Join(dir == "." && target.find('/') == std::string::npos ? "" : dir,
                             "." + BaseOf(target) + ".XXXXXX");
  if (int e = Injected(Op::Open); e > 0) return e;
  // mkostemp writes the chosen characters into its argument, which therefore has to be a writable
  // buffer ending in a zero byte.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  tempPath.assign(buf.data());
  // Descriptor 5 comes back as -6 and descriptor 0 as -1, so neither is mistaken for an errno;
  // callers undo it with -r - 1.
  return -fd - 1;  // negative: a descriptor
}

}  // namespace

// The drive letter is dropped, not mapped: "C:\ANSI\A.ANS" becomes "/ANSI/A.ANS", "C:A.ANS"
// becomes "A.ANS" and "C:" alone becomes ".".
std::string MapName(std::string_view dosName) {
  std::string s(dosName);
  if (s.size() >= 2 && s[1] == ':' &&
      ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
    s.erase(0, 2);
    if (s.empty()) s = ".";
  }
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// Walks the path one component at a time, trying the spelling as given, then upper case, then a
// scan of the directory. On failure the path still comes back, with the missing parts as asked, so
// NewFile::Create can use it for a file that does not exist yet.
Lookup Resolve(std::string_view dosName) {
  std::string mapped = MapName(dosName);
  if (mapped.empty()) return {"", kFileNotFound};
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= mapped.size()) {
    std::size_t slash = mapped.find('/', start);
    if (slash == std::string::npos) slash = mapped.size();
    // Empty pieces are skipped, so "a//b/" yields just "a" and "b".
    if (slash > start) parts.push_back(mapped.substr(start, slash - start));
    start = slash + 1;
  }
  std::string current = mapped[0] == '/' ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string candidate = Join(current, part);
    bool last = i + 1 == parts.size();
    struct stat st {};
    // lstat looks at the link itself, so a dangling symbolic link counts as present here and fails
    // later, when it is opened.
    if (part == "." || part == ".." || ::lstat(candidate.c_str(), &st) == 0) {
      current = candidate;
      continue;
    }
    // Saved at once, since the calls below overwrite errno and the choice of error code still
    // depends on it.
    int err = errno;
    std::string variant;
    // The upper-case spelling, when present, is the smallest variant there is: one lstat
    // instead of a directory scan per file ("NAME.ans" asked, "NAME.ANS" on disk).
    std::string upper(part);
    for (char& c : upper) c = Upper(c);
    if (err == ENOENT && upper != part && ::lstat(Join(current, upper).c_str(), &st) == 0) {
      current = Join(current, upper);
      continue;
    }
    if (err == ENOENT && FindVariant(current, part, variant)) {
      current = Join(current, variant);
      continue;
    }
    for (std::size_t j = i + 1; j < parts.size(); ++j) candidate = Join(candidate, parts[j]);
    // A missing last component means the file is absent but its directory is there; a gap earlier,
    // or an error other than ENOENT, makes the path itself unusable.
    if (err == ENOENT && last) return {candidate, kFileNotFound};
    return {candidate, kPathNotFound};
  }
  return {current, 0};
}

File::File(File&& other) noexcept {
  *this = std::move(other);
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // Uses the bare close, which is not counted and cannot throw, as a noexcept function requires.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    pos_ = other.pos_;
    path_ = std::move(other.path_);
    name_ = std::move(other.name_);
    // The source gives up the descriptor; otherwise its destructor would close the one now held
    // here.
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  // An error goes unheard here; a caller who must know whether the close worked calls Close first.
  if (fd_ >= 0) ::close(fd_);
}

int File::Open(std::string_view dosName, Mode mode) {
  Lookup found = Resolve(dosName);
  if (found.error != 0) return found.error;
  return OpenPath(found.path, mode, std::string(dosName));
}

int File::OpenPath(const std::string& posixPath, Mode mode, std::string displayName) {
  // The file held before is let go even when the new open fails, so after an error the object is
  // closed.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Non-blocking so that a pipe given as a file never stalls the open.
  int fd = SysOpen(posixPath, (mode == Mode::Read ? O_RDONLY : O_RDWR) | O_NONBLOCK);
  if (fd < 0) return OpenError(errno);
  struct stat st {};
  // Directories, pipes and devices are refused. The mode check matters for root, whose open for
  // writing succeeds on a file without write bits.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (mode == Mode::ReadWrite && ReadOnlyByMode(st))) {
    ::close(fd);
    return kAccessDenied;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  pos_ = 0;
  path_ = posixPath;
  name_ = std::move(displayName);
  return 0;
}

void File::Read(void* buffer, std::size_t count) {
  long long n = SysRead(fd_, buffer, count, -1);
  if (n < 0) Fail(ReadError(static_cast<int>(-n)), "reading", name_);
  // Counted before the length check, so that after a short read pos_ still agrees with the
  // descriptor's position.
  pos_ += static_cast<std::uint64_t>(n);
  if (static_cast<std::size_t>(n) != count) Fail(kReadFault, "reading", name_);
}

// Leaves pos_ as it was. Like Read it delivers all of count or throws; reaching the end of the
// file early is a read fault.
void File::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
  long long n = SysRead(fd_, buffer, count, static_cast<long long>(offset));
  if (n < 0) Fail(ReadError(static_cast<int>(-n)), "reading", name_);
  if (static_cast<std::size_t>(n) != count) Fail(kReadFault, "reading", name_);
}

void File::Write(const void* buffer, std::size_t count) {
  long long n = SysWrite(fd_, buffer, count, -1);
  if (n < 0) Fail(WriteError(static_cast<int>(-n)), "writing", name_);
  // SysWrite returned without an error, so the whole count was written.
  pos_ += count;
}

void File::WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) {
  long long n = SysWrite(fd_, buffer, count, static_cast<long long>(offset));
  if (n < 0) Fail(WriteError(static_cast<int>(-n)), "writing", name_);
}

// Reads from offset 0 whatever the position, and does not move it. If the file shrinks between
// sizing and reading, ReadAt throws.
std::vector<std::uint8_t> File::ReadAll() {
  std::uint64_t size = Size();
  std::vector<std::uint8_t> data(size);
  if (size > 0) ReadAt(0, data.data(), data.size());
  return data;
}

std::uint64_t File::Size() {
  struct stat st {};
  if (int e = SysFstat(fd_, st); e != 0) Fail(kAccessDenied, "sizing", name_);
  return static_cast<std::uint64_t>(st.st_size);
}

// Answers from pos_ without a system call, yet counts as a seek, so an injected failure can strike
// here too.
std::uint64_t File::Position() {
  if (int e = Injected(Op::Seek); e > 0) Fail(kAccessDenied, "positioning", name_);
  return pos_;
}

// Asks for the size anew each time, so growth is noticed, and it may throw as Size does. An empty
// file is at its end at once.
bool File::Eof() {
  return pos_ >= Size();
}

void File::Sync() {
  if (int e = SysSync(fd_); e != 0) Fail(WriteError(e), "flushing", name_);
}

void File::Close() {
  int fd = fd_;
  // Cleared before the close is tried: if that throws, the destructor does not close the same
  // number again. A second Close does nothing.
  fd_ = -1;
  if (fd >= 0)
    if (int e = SysClose(fd); e != 0) Fail(WriteError(e), "closing", name_);
}

NewFile::~NewFile() {
  Discard();
}

int NewFile::Create(std::string_view dosName) {
  Discard();
  Lookup found = Resolve(dosName);
  // A missing file is no error here, because found.path then names the place where it is to
  // appear.
  if (found.error == kPathNotFound) return kPathNotFound;
  std::string target = found.path;
  struct stat st {};
  mode_t mode = 0666;
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || ReadOnlyByMode(st)) return kAccessDenied;
    char real[PATH_MAX];
    if (::realpath(target.c_str(), real)) target = real;  // a link stays a link
    // The new file takes over the permission bits of the one it replaces; the mask strips the file
    // type.
    mode = st.st_mode & 07777;
  } else {
    // The umask can be read only by setting it, so it is put back at once. With 022, 0666 becomes
    // 0644; mkostemp ignores the umask and creates the file for its owner alone.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  std::string temp;
  int r = MakeTemp(target, temp);
  if (r >= 0) return OpenError(r);
  int fd = -r - 1;
  ::fchmod(fd, mode);
  file_.fd_ = fd;
  file_.pos_ = 0;
  file_.path_ = temp;
  file_.name_ = std::string(dosName);
  tempPath_ = temp;
  targetPath_ = target;
  // From here on the temporary exists on disk, and Discard removes it unless a commit clears this
  // flag.
  live_ = true;
  return 0;
}

// Flushing before the rename keeps a crash from leaving the target's name on content that never
// reached the disk. It does nothing on a closed file, so committing after an explicit Finish
// works.
void NewFile::Finish() {
  if (!file_.IsOpen()) return;
  file_.Sync();
  file_.Close();
}

void NewFile::Commit() {
  Finish();
  if (int e = SysRename(tempPath_, targetPath_); e != 0)
    Fail(WriteError(e), "renaming", file_.name_);
  // The temporary's name is gone now. Clearing the flag before SyncDir, which may lead to a throw,
  // keeps Discard from unlinking that name; a failed rename leaves it set for the cleanup.
  live_ = false;
  if (int e = SyncDir(DirOf(targetPath_)); e != 0) Fail(WriteError(e), "flushing", file_.name_);
}

void NewFile::Discard() {
  if (file_.fd_ >= 0) ::close(file_.fd_);
  file_.fd_ = -1;
  if (live_) ::unlink(tempPath_.c_str());
  live_ = false;
}

void CommitPair(NewFile& first, NewFile& second) {
  // Both files are flushed and closed before either target changes, so a full disk shows up while
  // the old pair is still intact.
  first.Finish();
  second.Finish();
  const std::string& target = first.targetPath_;
  struct stat st {};
  bool existed = ::lstat(target.c_str(), &st) == 0;
  // A second name for the file being replaced, to put it back if the partner fails.
  std::string keep = first.tempPath_ + ".old";
  // A hard link keeps the old content reachable after the rename takes its name away; kept stays
  // false if there was no old file or the link could not be made.
  bool kept = existed && ::link(target.c_str(), keep.c_str()) == 0;
  if (int e = SysRename(first.tempPath_, target); e != 0) {
    if (kept) ::unlink(keep.c_str());
    Fail(WriteError(e), "renaming", first.file_.name_);
  }
  first.live_ = false;
  // If this fails, the first target is undone: the kept link is renamed back over it, or a target
  // that did not exist before is removed. The second temporary stays live for Discard.
  if (int e = SysRename(second.tempPath_, second.targetPath_); e != 0) {
    if (kept)
      ::rename(keep.c_str(), target.c_str());
    else if (!existed)
      ::unlink(target.c_str());
    Fail(WriteError(e), "renaming", second.file_.name_);
  }
  second.live_ = false;
  if (kept) ::unlink(keep.c_str());
  // The renames are flushed per directory, once when both targets share one.
  std::string dir = DirOf(target), otherDir = DirOf(second.targetPath_);
  if (int e = SyncDir(dir); e != 0) Fail(WriteError(e), "flushing", first.file_.name_);
  if (otherDir != dir)
    if (int e = SyncDir(otherDir); e != 0) Fail(WriteError(e), "flushing", second.file_.name_);
}

// The original stays open on the old file, since the rename changes the name and not the
// descriptor; whoever wants the new content has to open the path again.
void ReplaceContent(const File& original, std::span<const std::uint8_t> content) {
  const std::string& name = original.Name();
  char real[PATH_MAX];
  // Links are resolved so that the file behind a link is replaced and the link itself survives.
  std::string target = ::realpath(original.Path().c_str(), real) ? real : original.Path();
  struct stat st {};
  if (::fstat(original.fd_, &st) != 0) Fail(kAccessDenied, "replacing", name);
  std::string temp;
  int r = MakeTemp(target, temp);
  if (r >= 0) Fail(r == ENOSPC || r == EDQUOT ? kWriteFault : kAccessDenied, "replacing", name);
  int fd = -r - 1;
  // For use while fd is open. Fail throws, so nothing after a call to this runs; once SysClose has
  // been called, the later branches only unlink.
  auto failHere = [&](int code, const char* what) {
    ::close(fd);
    ::unlink(temp.c_str());
    Fail(code, what, name);
  };
  if (!content.empty()) {
    long long n = SysWrite(fd, content.data(), content.size(), 0);
    if (n < 0) failHere(WriteError(static_cast<int>(-n)), "writing");
  }
  ::fchmod(fd, st.st_mode & 07777);
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Not ours to give away; the file then belongs to us, with the same bits.
  }
  if (int e = SysSync(fd); e != 0) failHere(WriteError(e), "flushing");
  int e = SysClose(fd);
  fd = -1;
  if (e != 0) {
    ::unlink(temp.c_str());
    Fail(WriteError(e), "closing", name);
  }
  if (int e2 = SysRename(temp, target); e2 != 0) {
    ::unlink(temp.c_str());
    Fail(WriteError(e2), "renaming", name);
  }
  // The new content is already in place at this point; an error here says only that the rename may
  // not yet be durable.
  if (int e3 = SyncDir(DirOf(target)); e3 != 0) Fail(WriteError(e3), "flushing", name);
}

void EraseQuietly(const std::string& posixPath) {
  ::unlink(posixPath.c_str());
}

void InjectFailure(std::uint64_t n, FailKind kind) {
  // Counting restarts, so n is relative to this call: 1 strikes the very next operation.
  operations = 0;
  failAt = n;
  failKind = kind;
}

void ClearFailure() {
  operations = 0;
  failAt = 0;
}

std::uint64_t OperationCount() {
  return operations;
}
// An armed failure stays armed and is counted afresh from here.
void ResetOperationCount() {
  operations = 0;
}

// ---- Directory search -------------------------------------------------------------------

struct DirHandle {
  DIR* dir;
};

bool ForbiddenInName(char c) {
  // Without the cast, code page bytes above 127 could be negative where char is signed, and would
  // pass for control bytes.
  auto u = static_cast<unsigned char>(c);
  return u < 32 || u == 127 || c == '\\' || c == ':' || c == '/';
}

namespace {

// A name as DOS holds it: base and extension blank-filled to 8 and 3 characters. False for
// a name DOS could not hold.
bool WidenDosName(std::string_view name, std::string& base, std::string& ext) {
  // Splits at the first dot: "A.ANS" becomes "A" with seven blanks and "ANS", and "README" gets an
  // extension of three blanks. In "A.B.C" the second dot falls into the extension and the name is
  // refused.
  std::size_t dot = name.find('.');
  std::string_view b = name.substr(0, dot);
  std::string_view e = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (b.empty() || b.size() > 8 || e.size() > 3) return false;
  for (char c : b)
    if (ForbiddenInName(c)) return false;
  for (char c : e)
    if (c == '.' || ForbiddenInName(c)) return false;
  base = std::string(b) + std::string(8 - b.size(), ' ');
  ext = std::string(e) + std::string(3 - e.size(), ' ');
  return true;
}

// One part of a pattern at its width: '*' fills the rest with '?', blanks fill the end.
std::string WidenPatternPart(std::string_view part, std::size_t width) {
  std::string out;
  for (char c : part) {
    if (out.size() == width) break;
    if (c == '*') {
      out.append(width - out.size(), '?');
      break;
    }
    out += c;
  }
  out.append(width - out.size(), ' ');
  return out;
}

// A pattern without a dot gets a blank extension, so "*" matches "README" but not "A.ANS", while
// "*.*" matches both.
void WidenPattern(std::string_view pattern, std::string& base, std::string& ext) {
  std::size_t dot = pattern.find('.');
  base = WidenPatternPart(pattern.substr(0, dot), 8);
  ext = WidenPatternPart(
      dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1), 3);
}

// Both strings must have the same width. A '?' also accepts the filling blank, which is how "A?"
// matches plain "A".
bool SameWidened(const std::string& pattern, const std::string& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != '?' && Upper(pattern[i]) != Upper(name[i])) return false;
  return true;
}

bool MatchesWidened(std::string_view name, const std::string& base, const std::string& ext) {
  std::string nameBase, nameExt;
  return WidenDosName(name, nameBase, nameExt) && SameWidened(base, nameBase) &&
         SameWidened(ext, nameExt);
}

int DirReadError(int err) {
  return err == EACCES || err == EPERM ? kAccessDenied : kReadFault;
}

}  // namespace

bool MatchesDosPattern(std::string_view name, std::string_view pattern) {
  std::string base, ext;
  WidenPattern(pattern, base, ext);
  return MatchesWidened(name, base, ext);
}

DirSearch::DirSearch() = default;

DirSearch::~DirSearch() {
  if (dir_) ::closedir(dir_->dir);
  delete dir_;
}

int DirSearch::Start(std::string_view mask, std::string& name) {
  if (dir_) ::closedir(dir_->dir);
  delete dir_;
  dir_ = nullptr;

  // The pattern is what follows the last separator, or the drive's colon.
  std::size_t cut = mask.find_last_of("\\/");
  // "C:*.ANS" has no separator, so the cut falls on the colon: the prefix is "C:", the pattern
  // "*.ANS".
  if (cut == std::string_view::npos && mask.size() >= 2 && mask[1] == ':') cut = 1;
  std::size_t patternStart = cut == std::string_view::npos ? 0 : cut + 1;
  std::string_view prefix = mask.substr(0, patternStart);
  WidenPattern(mask.substr(patternStart), base_, ext_);

  std::string dir = ".";
  // Resolve reports an empty name as not found, so a mask without a prefix skips it and searches
  // the current directory.
  if (!MapName(prefix).empty()) {
    Lookup found = Resolve(prefix);
    // What is looked up is a directory, so even a missing last component is reported as a missing
    // path.
    if (found.error != 0) return kPathNotFound;
    dir = found.path;
  }
  if (Injected(Op::Open) != 0) return kAccessDenied;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : kAccessDenied;
  dir_ = new DirHandle{d};
  return Next(name);
}

int DirSearch::Next(std::string& name) {
  // The end of the directory and any error both clear dir_, so calling again after either is
  // allowed and gives kNoMoreFiles.
  if (!dir_) return kNoMoreFiles;
  int result = kNoMoreFiles;
  for (;;) {
    if (int e = Injected(Op::Read); e != 0) {
      // A directory step cannot come up half done, so an injected short read is a read fault here.
      result = e > 0 ? DirReadError(e) : kReadFault;
      break;
    }
    // readdir returns null at the end and on an error alike; only an errno zeroed beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir_->dir);
    if (!entry) {
      if (errno != 0) result = DirReadError(errno);
      break;
    }
    std::string_view found(entry->d_name);
    if (MatchesWidened(found, base_, ext_)) {
      name.assign(found);
      // The caller gets the DOS spelling, not the one on disk; Resolve finds the file again
      // because it ignores case.
      for (char& c : name) c = Upper(c);
      return 0;
    }
  }
  ::closedir(dir_->dir);
  delete dir_;
  dir_ = nullptr;
  return result;
}

}  // namespace vk::dosfs

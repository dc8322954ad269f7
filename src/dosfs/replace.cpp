#include "dosfs/replace.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/crc32.h"
#include "dosfs/failures.h"
#include "dosfs/lock.h"
#include "dosfs/names.h"
#include "dosfs/screens.h"
#include "dosfs/sys.h"

namespace vk::dosfs {

using sys::BaseOf;
using sys::DirOf;
using sys::WriteError;

namespace {

[[noreturn]] void Fail(int code, const char* what, const NewFile& file, int err) {
  sys::Fail(code, what, file.Name(), file.DiskName(), sys::Reason(err));
}

}  // namespace

NewFile::~NewFile() {
  Discard();
  if (dirFd_ >= 0) ::close(dirFd_);
}

int NewFile::Create(std::string_view dosName, Replaces replaces) {
  Discard();
  if (!NamesAFile(dosName)) return kPathNotFound;
  Lookup found = Resolve(dosName);
  if (found.error == kPathNotFound) return kPathNotFound;
  return CreatePath(found.path, std::string(dosName), replaces);
}

int NewFile::CreatePath(const std::string& posixPath, std::string displayName, Replaces replaces) {
  Discard();
  if (dirFd_ >= 0) ::close(dirFd_);
  dirFd_ = -1;
  std::string target = posixPath;
  std::string diskName = posixPath;
  struct stat st {};
  mode_t mode = 0666;
  bool replacing = false;  // a file whose owner and group the new one takes
  const bool follow = replaces == Replaces::LinkTarget;
  const bool exists = (follow ? ::stat(target.c_str(), &st) : ::lstat(target.c_str(), &st)) == 0;
  if (exists && !follow && S_ISLNK(st.st_mode)) {
    // The link goes; the new file takes the mode a new file gets.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  } else if (exists) {
    if (!S_ISREG(st.st_mode) || sys::ReadOnlyByMode(st)) return kAccessDenied;
    char real[PATH_MAX];
    if (follow && ::realpath(target.c_str(), real)) target = real;  // a link stays a link
    mode = st.st_mode & 07777;
    replacing = true;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  const std::string dir = DirOf(target);
  struct stat dst {};
  if (::stat(dir.c_str(), &dst) == 0 && sys::ReadOnlyByMode(dst)) return kAccessDenied;
  if (sys::Injection fault = sys::Injected(sys::Op::Open); fault.error != 0)
    return sys::OpenError(fault.error);
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return sys::OpenError(errno);
  const std::string base = BaseOf(target);
  int fd = -1;
  std::string name;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    name = "." + base + "." + sys::RandomSuffix(attempt);
    fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    int e = errno;
    ::close(dirFd);
    return sys::OpenError(e);
  }
  // The owner and group first, as a change of owner clears the set-ID bits: a run as root,
  // or as a user whose group differs from the file's, must not take the board's own
  // software off the file it reads.
  if (replacing) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not ours to give away; the file then belongs to us, with the same bits.
    }
    sys::CopyAttributes(target, fd);
  }
  ::fchmod(fd, mode);
  char real[PATH_MAX];
  realDir_ = ::realpath(dir.c_str(), real) ? real : dir;
  dirFd_ = dirFd;
  tempName_ = name;
  targetName_ = base;
  tempPath_ = sys::Join(dir == "." && target.find('/') == std::string::npos ? "" : dir, name);
  file_ = File(fd, tempPath_, std::move(displayName), diskName);
  targetPath_ = target;
  live_ = true;
  return 0;
}

void NewFile::Finish() {
  if (!file_.IsOpen()) return;
  file_.Sync();
  file_.Close();
}

int NewFile::PutInPlace() {
  if (int e = sys::RenameAt(dirFd_, tempName_, targetName_); e != 0) return e;
  live_ = false;
  return 0;
}

void NewFile::Commit() {
  Finish();
  if (int e = PutInPlace(); e != 0) Fail(WriteError(e), "renaming", *this, e);
  if (int e = SyncDirectory(); e != 0) Fail(WriteError(e), "flushing", *this, e);
}

int NewFile::SyncDirectory() {
  int e = sys::Sync(dirFd_);
  return e == EINVAL ? 0 : e;
}

int NewFile::Reserve(std::uint64_t bytes) {
  if (bytes == 0) return 0;
  if (sys::Injection fault = sys::Injected(sys::Op::Write); fault.error != 0) return fault.error;
  const int fd = file_.Descriptor();
  // A file system in memory keeps nothing over a crash, and reserving there writes zeroes
  // into every page (tens of MB for a large board): its room is only looked at.
  struct statfs fs {};
  const bool inMemory =
      ::fstatfs(fd, &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC);
  if (!inMemory) {
    if (::fallocate(fd, 0, 0, static_cast<off_t>(bytes)) == 0) return 0;
    // EFBIG: the room asked for is a bound above the process's file size limit; the
    // writes themselves say whether what is written fits under it.
    if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL && errno != EFBIG) return errno;
  }
  // Where space cannot be reserved, it is at least there now.
  struct statvfs vfs {};
  if (::fstatvfs(fd, &vfs) != 0) return 0;
  const auto free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return free >= bytes ? 0 : ENOSPC;
}

void NewFile::TruncateTo(std::uint64_t size) {
  if (sys::Injection fault = sys::Injected(sys::Op::Write); fault.error != 0)
    Fail(WriteError(fault.error), "writing", *this, fault.error);
  if (::ftruncate(file_.Descriptor(), static_cast<off_t>(size)) != 0)
    Fail(WriteError(errno), "writing", *this, errno);
}

void NewFile::Discard() {
  file_ = File();  // closes quietly
  if (live_) ::unlinkat(dirFd_, tempName_.c_str(), 0);
  live_ = false;
}

NewFileBatch::NewFileBatch(std::string_view dosDir)
    : dosDir_(dosDir), dir_(MapName(dosDir).empty() ? Lookup{".", 0} : Resolve(dosDir)) {}

NewFileBatch::~NewFileBatch() = default;

int NewFileBatch::Add(std::string_view name, std::span<const std::uint8_t> content) {
  if (dir_.error != 0) return kPathNotFound;
  std::string display = dosDir_;
  if (!display.empty() && display.back() != '/' && display.back() != '\\') display += '/';
  display += name;
  auto file = std::make_unique<NewFile>();
  if (int error = file->CreatePath(sys::Join(dir_.path, name), display, Replaces::Name); error != 0)
    return error;
  if (!content.empty()) file->file().Write(content.data(), content.size());
  files_.push_back(std::move(file));
  return 0;
}

void NewFileBatch::CommitAll() {
  struct Dir {
    std::string path;
    const NewFile* some;  // for the report
  };
  std::vector<Dir> dirs;
  for (const auto& file : files_) {
    std::string dir = DirOf(file->TargetPath());
    if (std::none_of(dirs.begin(), dirs.end(), [&](const Dir& d) { return d.path == dir; }))
      dirs.push_back({dir, file.get()});
  }
  // All flushes first, then all renames: a create or rename between two flushes would wait
  // for the journal commit of the flush before it.
  FlushAndClose();
  for (const auto& file : files_)
    if (int e = file->PutInPlace(); e != 0) Fail(WriteError(e), "renaming", *file, e);
  for (const Dir& dir : dirs)
    if (int e = sys::SyncDir(dir.path); e != 0) Fail(WriteError(e), "flushing", *dir.some, e);
  files_.clear();
}

void NewFileBatch::FlushAndClose() {
  // The flushes are issued together, so that they share the journal's commits; the
  // operations are counted here first, in the order one flush and close after another
  // counts them, so an injected failure hits the same file in every run.
  std::vector<NewFile*> open;
  std::vector<int> fds, counted;
  int closeFault = 0;  // injected into the close of the last file counted
  for (const auto& file : files_) {
    if (!file->file().IsOpen()) continue;
    open.push_back(file.get());
    fds.push_back(file->file().Descriptor());
    counted.push_back(sys::Injected(sys::Op::Sync).error);
    if (counted.back() != 0) break;
    if ((closeFault = sys::Injected(sys::Op::Close).error) != 0) break;
  }
  std::vector<int> errors;
  if (fds.size() == 1) {
    errors = {counted[0] != 0 ? counted[0] : ::fsync(fds[0]) == 0 ? 0 : errno};
  } else if (!fds.empty()) {
    if (!workers_) workers_ = std::make_unique<DiskWorkers>();
    errors = DiskWorkers::Wait(*workers_->StartCountedFlush(fds, std::move(counted)));
  }
  for (std::size_t k = 0; k < open.size(); ++k) {
    NewFile& file = *open[k];
    if (errors[k] != 0) Fail(WriteError(errors[k]), "flushing", file, errors[k]);
    int closed = ::close(file.file().Release()) == 0 ? 0 : errno;
    if (k + 1 == open.size() && closeFault != 0) closed = closeFault;
    if (closed != 0) Fail(WriteError(closed), "closing", file, closed);
  }
}

void CommitPair(NewFile& first, NewFile& second) {
  first.Finish();
  second.Finish();
  const std::string& target = first.TargetPath();
  struct stat st {};
  bool existed = ::lstat(target.c_str(), &st) == 0;
  // A second name for the file being replaced, to put it back if the partner fails.
  std::string keep = first.TempPath() + ".old";
  bool kept = existed && ::link(target.c_str(), keep.c_str()) == 0;
  if (int e = first.PutInPlace(); e != 0) {
    if (kept) ::unlink(keep.c_str());
    Fail(WriteError(e), "renaming", first, e);
  }
  if (int e = second.PutInPlace(); e != 0) {
    if (kept)
      ::rename(keep.c_str(), target.c_str());
    else if (!existed)
      ::unlink(target.c_str());
    Fail(WriteError(e), "renaming", second, e);
  }
  if (kept) ::unlink(keep.c_str());
  std::string dir = DirOf(target), otherDir = DirOf(second.TargetPath());
  if (int e = sys::SyncDir(dir); e != 0) Fail(WriteError(e), "flushing", first, e);
  if (otherDir != dir)
    if (int e = sys::SyncDir(otherDir); e != 0) Fail(WriteError(e), "flushing", second, e);
}

namespace {

constexpr std::string_view kRecordMagic = "vurnakel commit 1";

std::uint32_t Crc(std::string_view bytes) {
  std::uint32_t r = 0xFFFFFFFFu;
  for (char c : bytes) r = crc32::Update(r, static_cast<std::uint8_t>(c));
  return ~r;
}

std::string Hex8(std::uint32_t v) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = kDigits[v & 15];
  return out;
}

// A temporary's name for base: "." base "." and six letters or digits, perhaps ".old".
bool TemporaryOf(std::string_view name, std::string_view& base) {
  if (name.size() >= 4 && name.substr(name.size() - 4) == ".old") name.remove_suffix(4);
  if (name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.') return false;
  // ASCII, as made: isalnum() would follow the locale the terminal back-end sets.
  for (char c : name.substr(name.size() - 6))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  base = name.substr(1, name.size() - 8);
  return !base.empty();
}

}  // namespace

int WritePairRecord(const NewFile& first, const NewFile& second, const std::string& recordName) {
  std::string body(kRecordMagic);
  body += '\0';
  for (const NewFile* f : {&first, &second}) {
    body += sys::Join(f->RealDir(), f->TempName()) + '\0';
    body += sys::Join(f->RealDir(), f->TargetName()) + '\0';
  }
  body += Hex8(Crc(body)) + "\n";
  const std::string path = sys::Join(first.RealDir(), recordName);
  ::unlink(path.c_str());
  sys::Opened made = sys::Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (made.fd < 0) return made.error;
  sys::Transfer t = sys::Write(made.fd, body.data(), body.size(), 0);
  int e = t.error != 0 ? t.error : sys::Sync(made.fd);
  int c = sys::Close(made.fd);
  if (e == 0) e = c;
  if (e == 0) e = sys::SyncDir(first.RealDir());
  if (e != 0) ::unlink(path.c_str());
  return e;
}

void RemovePairRecord(const NewFile& first, const std::string& recordName) {
  ::unlink(sys::Join(first.RealDir(), recordName).c_str());
}

int RollForwardPair(const std::string& dir, const std::string& recordName, bool* rolledForward) {
  if (rolledForward) *rolledForward = false;
  const std::string path = sys::Join(dir, recordName);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  if (!S_ISREG(st.st_mode) || st.st_size > 64 * 1024) return 0;  // not one of ours
  std::string body(static_cast<std::size_t>(st.st_size), '\0');
  sys::Opened opened = sys::Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (opened.fd < 0) return 0;
  sys::Transfer r = sys::Read(opened.fd, body.data(), body.size(), 0);
  ::close(opened.fd);
  // A torn or foreign record: its renames had not begun (they start only once it is
  // durable), so it goes and the temporaries with it, as any left over.
  std::vector<std::string> fields;
  bool whole = r.error == 0 && r.done == body.size() && body.size() > 9 && body.back() == '\n';
  if (whole) {
    const std::string_view content(body.data(), body.size() - 9);
    whole = Hex8(Crc(content)) == std::string_view(body).substr(body.size() - 9, 8);
    for (std::size_t at = 0; whole && at < content.size();) {
      std::size_t end = content.find('\0', at);
      if (end == std::string_view::npos) break;
      fields.emplace_back(content.substr(at, end - at));
      at = end + 1;
    }
  }
  whole = whole && fields.size() == 5 && fields[0] == kRecordMagic;
  for (std::size_t i = 1; whole && i < 5; i += 2) {
    std::string_view base;
    whole = DirOf(fields[i]) == DirOf(fields[i + 1]) && TemporaryOf(BaseOf(fields[i]), base) &&
            base == BaseOf(fields[i + 1]);
  }
  if (whole) {
    // In the record's order, each rename durable before the next, as the run does it.
    for (std::size_t i = 1; i < 5; i += 2) {
      struct stat t {};
      if (::lstat(fields[i].c_str(), &t) != 0 || !S_ISREG(t.st_mode)) continue;
      if (int e = sys::Rename(fields[i], fields[i + 1]); e != 0) return e;
      if (rolledForward) *rolledForward = true;
      if (int e = sys::SyncDir(DirOf(fields[i])); e != 0) return e;
    }
  }
  ::unlink(path.c_str());
  return 0;
}

int RemoveTemporaries(int dirFd, const std::function<bool(std::string_view base)>& ofBase) {
  int listing = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return 0;
  sys::DirPtr d(::fdopendir(listing));
  if (!d) {
    ::close(listing);
    return 0;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d.get())) {
    std::string_view base;
    if (TemporaryOf(e->d_name, base) && ofBase(base)) names.emplace_back(e->d_name);
  }
  int removed = 0;
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (::unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

int RemoveTemporariesIn(const std::string& dir,
                        const std::function<bool(std::string_view base)>& ofBase) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int removed = RemoveTemporaries(fd, ofBase);
  ::close(fd);
  return removed;
}

std::string RecordNameFor(const std::string& dataName) {
  std::size_t dot = dataName.rfind('.');
  return "." + dataName.substr(0, dot == std::string::npos ? dataName.size() : dot) + ".vk-commit";
}

namespace {

// A target as NewFile::Create finds it: looked up without regard to case, a link resolved.
bool TargetOf(const std::string& dosName, std::string& path) {
  if (!NamesAFile(dosName)) return false;
  Lookup found = Resolve(dosName);
  if (found.error == kPathNotFound) return false;
  path = found.path;
  char real[PATH_MAX];
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && ::realpath(path.c_str(), real)) path = real;
  return true;
}

}  // namespace

PairPlace PlaceOfPair(std::string_view dataFilesName) {
  PairPlace place;
  std::string data, index;
  if (!TargetOf(std::string(dataFilesName) + ".vkd", data) ||
      !TargetOf(std::string(dataFilesName) + ".vki", index)) {
    place.error = kPathNotFound;
    return place;
  }
  const std::string dir = DirOf(data);
  char real[PATH_MAX];
  place.dir = ::realpath(dir.c_str(), real) ? real : dir;
  place.dataName = BaseOf(data);
  place.indexName = BaseOf(index);
  place.recordName = RecordNameFor(place.dataName);
  return place;
}

PairRenames RenamePair(NewFile& first, NewFile& second) {
  const int dirFd = first.DirDescriptor();
  struct stat st {};
  bool existed = ::fstatat(dirFd, first.TargetName().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  // A second name for the file being replaced, to put it back if the partner fails.
  std::string keep = first.TempName() + ".old";
  bool kept = existed && ::linkat(dirFd, first.TargetName().c_str(), dirFd, keep.c_str(), 0) == 0;
  if (int e = first.PutInPlace(); e != 0) {
    if (kept) ::unlinkat(dirFd, keep.c_str(), 0);
    return {e, false};
  }
  auto putBack = [&] {
    if (kept)
      ::renameat(dirFd, keep.c_str(), dirFd, first.TargetName().c_str());
    else if (!existed)
      ::unlinkat(dirFd, first.TargetName().c_str(), 0);
  };
  // The first rename durable before the second is made: the second can never reach the
  // disk without it.
  if (int e = first.SyncDirectory(); e != 0) {
    putBack();
    return {e, true, true};
  }
  if (int e = second.PutInPlace(); e != 0) {
    putBack();
    return {e, true};
  }
  if (kept) ::unlinkat(dirFd, keep.c_str(), 0);
  return {};
}

bool FinishInterruptedCommit(std::string_view dataFilesName) {
  PairPlace place = PlaceOfPair(dataFilesName);
  if (place.error != 0) return false;
  struct stat st {};
  if (::lstat(sys::Join(place.dir, place.recordName).c_str(), &st) != 0) return false;
  // Only while no run is at it: one that holds the lock finishes its own commit.
  DirectoryLock lock;
  const LockWait once{1, 0};
  if (lock.TakeFor(dataFilesName, {}, &once) != LockResult::Held) return false;
  bool rolled = false;
  return RollForwardPair(place.dir, place.recordName, &rolled) == 0 && rolled;
}

namespace {

constexpr std::string_view kCopyMagic = "vurnakel screen 1";
constexpr std::string_view kCopyMark = ".vk-screen.";
constexpr std::size_t kCopyPiece = 64 * 1024;

std::uint32_t CrcUpdate(std::uint32_t r, const void* bytes, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  for (std::size_t i = 0; i < n; ++i) r = crc32::Update(r, p[i]);
  return r;
}

// Copies n bytes from one descriptor at from to another at to, in pieces: 0 or the errno.
int CopyBytes(int in, std::uint64_t from, int out, std::uint64_t to, std::uint64_t n) {
  std::vector<std::uint8_t> piece(kCopyPiece);
  for (std::uint64_t done = 0; done < n;) {
    auto k = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyPiece, n - done));
    sys::Transfer r = sys::Read(in, piece.data(), k, static_cast<long long>(from + done));
    if (r.error != 0) return r.error;
    if (r.done != k) return EIO;
    sys::Transfer w = sys::Write(out, piece.data(), k, static_cast<long long>(to + done));
    if (w.error != 0) return w.error;
    done += k;
  }
  return 0;
}

}  // namespace

RecoveryCopy::~RecoveryCopy() {
  if (fd_ >= 0) ::close(fd_);
  if (!name_.empty()) ::unlinkat(dirFd_, name_.c_str(), 0);
  if (dirFd_ >= 0) ::close(dirFd_);
}

int RecoveryCopy::Create(const std::string& dir, const std::string& base,
                         const std::string& screenPath) {
  dirFd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) return errno;
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    name_ = "." + base + std::string(kCopyMark) + sys::RandomSuffix(attempt);
    fd_ = ::openat(dirFd_, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    name_.clear();
    return errno;
  }
  path_ = sys::Join(dir, name_);
  std::string header(kCopyMagic);
  header += '\0';
  header += screenPath;
  header += '\0';
  sys::Transfer w = sys::Write(fd_, header.data(), header.size(), 0);
  if (w.error != 0) return w.error;
  headerBytes_ = header.size();
  crc_ = CrcUpdate(crc_, header.data(), header.size());
  return 0;
}

int RecoveryCopy::Append(const void* bytes, std::size_t n) {
  sys::Transfer w = sys::Write(fd_, bytes, n, static_cast<long long>(headerBytes_ + contentBytes_));
  if (w.error != 0) return w.error;
  crc_ = CrcUpdate(crc_, bytes, n);
  contentBytes_ += n;
  return 0;
}

int RecoveryCopy::Finish() {
  // The content's length and the check close the copy: a torn one never passes.
  std::string trailer = std::to_string(contentBytes_);
  trailer.resize(20, ' ');
  const std::uint32_t crc = ~CrcUpdate(crc_, trailer.data(), trailer.size());
  trailer += Hex8(crc) + "\n";
  sys::Transfer w = sys::Write(fd_, trailer.data(), trailer.size(),
                               static_cast<long long>(headerBytes_ + contentBytes_));
  if (w.error != 0) return w.error;
  if (int e = sys::Sync(fd_); e != 0) return e;
  int e = sys::Sync(dirFd_);
  return e == EINVAL ? 0 : e;
}

int RestoreModeAfterWrite(int fd, unsigned mode) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if ((st.st_mode & 07777) == (mode & 07777)) return 0;
  if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) return errno;
  if (::fstat(fd, &st) != 0) return errno;
  return (st.st_mode & 07777) == (mode & 07777) ? 0 : EPERM;
}

int RecoveryCopy::ApplyTo(int screenFd) {
  struct stat before {};
  if (::fstat(screenFd, &before) != 0) return errno;
  if (int e = CopyBytes(fd_, headerBytes_, screenFd, 0, contentBytes_); e != 0) return e;
  if (::ftruncate(screenFd, static_cast<off_t>(contentBytes_)) != 0) return errno;
  // Flushed with the content: the mode goes to the disk in the same inode.
  if (int e = RestoreModeAfterWrite(screenFd, before.st_mode); e != 0) return e;
  return sys::Sync(screenFd);
}

int RecoveryCopy::Remove() {
  ::close(fd_);
  fd_ = -1;
  if (::unlinkat(dirFd_, name_.c_str(), 0) != 0) return errno;
  name_.clear();
  int e = sys::Sync(dirFd_);
  return e == EINVAL ? 0 : e;
}

int FinishRecoveryCopies(const std::string& dir) {
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  std::vector<std::string> copies;
  {
    int listing = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    sys::DirPtr d(listing >= 0 ? ::fdopendir(listing) : nullptr);
    if (!d && listing >= 0) ::close(listing);
    while (d && d.get())
      if (dirent* e = ::readdir(d.get()); e != nullptr) {
        std::string_view n(e->d_name);
        if (n.size() > 1 && n[0] == '.' && n.find(kCopyMark) != std::string_view::npos)
          copies.emplace_back(n);
      } else {
        break;
      }
  }
  int result = 0;
  for (const std::string& name : copies) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // The header: magic, the screen's path; the trailer: 20 bytes of length, 8 of check, \n.
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::vector<char> head(std::min<std::uint64_t>(size, 8192));
    sys::Transfer r = sys::Read(fd, head.data(), head.size(), 0);
    std::string_view h(head.data(), r.done);
    std::size_t magicEnd = h.find('\0');
    std::size_t pathEnd =
        magicEnd == std::string_view::npos ? magicEnd : h.find('\0', magicEnd + 1);
    bool whole = pathEnd != std::string_view::npos && h.substr(0, magicEnd) == kCopyMagic &&
                 size >= pathEnd + 1 + 29;
    std::string screen;
    std::uint64_t headerBytes = 0, contentBytes = 0;
    if (whole) {
      screen = std::string(h.substr(magicEnd + 1, pathEnd - magicEnd - 1));
      headerBytes = pathEnd + 1;
      char trailer[29];
      sys::Transfer t = sys::Read(fd, trailer, sizeof trailer, static_cast<long long>(size - 29));
      whole = t.done == sizeof trailer && trailer[28] == '\n';
      contentBytes = whole ? std::strtoull(std::string(trailer, 20).c_str(), nullptr, 10) : 0;
      whole = whole && headerBytes + contentBytes + 29 == size;
      if (whole) {
        std::uint32_t crc = 0xFFFFFFFFu;
        std::vector<std::uint8_t> piece(kCopyPiece);
        for (std::uint64_t at = 0; at < size - 9;) {
          auto k = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyPiece, size - 9 - at));
          sys::Transfer p = sys::Read(fd, piece.data(), k, static_cast<long long>(at));
          if (p.done != k) {
            whole = false;
            break;
          }
          crc = CrcUpdate(crc, piece.data(), k);
          at += k;
        }
        whole = whole && Hex8(~crc) == std::string_view(trailer + 20, 8);
      }
    }
    if (whole) {
      const int s = ::open(screen.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      struct stat sst {};
      if (s >= 0 && ::fstat(s, &sst) == 0 && S_ISREG(sst.st_mode)) {
        int e = CopyBytes(fd, headerBytes, s, 0, contentBytes);
        if (e == 0 && ::ftruncate(s, static_cast<off_t>(contentBytes)) != 0) e = errno;
        if (e == 0) e = RestoreModeAfterWrite(s, sst.st_mode);
        if (e == 0) e = sys::Sync(s);
        ::close(s);
        if (e != 0) {
          ::close(fd);
          result = e;
          continue;  // the copy stays for the next try
        }
      } else if (s >= 0) {
        ::close(s);
      }
    }
    ::close(fd);
    ::unlinkat(dirFd, name.c_str(), 0);
  }
  if (!copies.empty()) sys::Sync(dirFd);
  ::close(dirFd);
  return result;
}

File OpenOrEnd(const NewFile& finished, Mode mode) {
  File file;
  Refusal why;
  if (int error = file.OpenPath(finished.TempPath(), mode, finished.Name(), &why); error != 0)
    sys::Fail(error, "opening", finished.Name(), finished.DiskName(), why.reason);
  return file;
}

void ReplaceContent(const File& original, std::span<const std::uint8_t> head,
                    std::uint64_t keepFrom) {
  auto fail = [&](int code, const char* what, const std::string& reason) {
    sys::Fail(code, what, original.Name(), original.DiskName(), reason);
  };
  char real[PATH_MAX];
  std::string target = ::realpath(original.Path().c_str(), real) ? real : original.Path();
  struct stat st {};
  if (::fstat(original.Descriptor(), &st) != 0)
    fail(kAccessDenied, "replacing", sys::Reason(errno));
  sys::Temporary temp = sys::MakeTemp(target);
  if (temp.fd < 0)
    fail(temp.error == ENOSPC || temp.error == EDQUOT ? kWriteFault : kAccessDenied, "replacing",
         sys::Reason(temp.error));
  auto failHere = [&](int code, const char* what, const std::string& reason) {
    ::close(temp.fd);
    ::unlink(temp.path.c_str());
    fail(code, what, reason);
  };
  if (!head.empty()) {
    sys::Transfer t = sys::Write(temp.fd, head.data(), head.size(), 0);
    if (t.error != 0) failHere(WriteError(t.error), "writing", sys::Reason(t.error));
  }
  // The old content in pieces, so that a file of any size is copied in the same memory.
  constexpr std::size_t kPiece = 64 * 1024;
  std::vector<std::uint8_t> piece(kPiece);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  for (std::uint64_t at = keepFrom; at < size;) {
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - at));
    sys::Transfer r = sys::Read(original.Descriptor(), piece.data(), n, static_cast<long long>(at));
    if (r.error != 0) failHere(sys::ReadError(r.error), "reading", sys::Reason(r.error));
    if (r.done != n) failHere(kReadFault, "reading", sys::ShortReadReason(r.done, n));
    sys::Transfer w =
        sys::Write(temp.fd, piece.data(), n, static_cast<long long>(head.size() + (at - keepFrom)));
    if (w.error != 0) failHere(WriteError(w.error), "writing", sys::Reason(w.error));
    at += n;
  }
  // The owner first: a change of owner clears the set-user-ID and set-group-ID bits, so
  // the mode set after it keeps every bit the file had.
  if (::fchown(temp.fd, st.st_uid, st.st_gid) != 0) {
    // Not ours to give away; the file then belongs to us, with the same bits.
  }
  sys::CopyAttributes(original.Descriptor(), temp.fd);
  ::fchmod(temp.fd, st.st_mode & 07777);
  if (int e = sys::Sync(temp.fd); e != 0) failHere(WriteError(e), "flushing", sys::Reason(e));
  if (int e = sys::Close(temp.fd); e != 0) {
    ::unlink(temp.path.c_str());
    fail(WriteError(e), "closing", sys::Reason(e));
  }
  if (int e = sys::Rename(temp.path, target); e != 0) {
    ::unlink(temp.path.c_str());
    fail(WriteError(e), "renaming", sys::Reason(e));
  }
  if (int e = sys::SyncDir(DirOf(target)); e != 0) fail(WriteError(e), "flushing", sys::Reason(e));
}

}  // namespace vk::dosfs

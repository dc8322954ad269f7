#include "dosfs/screens.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/upper_case.h"
#include "base/workers.h"
#include "dosfs/encoding.h"
#include "dosfs/failures.h"
#include "dosfs/names.h"
#include "dosfs/sys.h"

namespace vk::dosfs {

using sys::Join;

namespace {

// Non-blocking so that a pipe given as a screen never stalls the open; only regular files
// are kept, for which the flag changes nothing, so it stays.
// Opened for reading: a descriptor of ours open for writing would count as a writer to a
// lease, and most screens are never written in place. Whether the file may be written is
// asked of the kernel for the file opened (WritableOpened).
constexpr int kScreenFlags = O_RDONLY | O_NONBLOCK;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameAsRead(const struct stat& a, const struct stat& b) {
  return SameFile(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// 0 when this process may open the file open as fd for writing, else the errno it would
// get (EACCES, EROFS, ...).
int WritableOpened(int fd) {
  return ::faccessat(fd, "", W_OK, AT_EMPTY_PATH | AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace

void MakeRoomForDescriptors() {
  struct rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  if (files.rlim_cur < 4096 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0 && ::getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  }
  if (files.rlim_cur <= 64) return;
  const int high = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1024)) - 1;
  // A descriptor there means the table is grown already; one of the first three, whichever
  // is open, is copied there and closed again.
  if (::fcntl(high, F_GETFD) >= 0) return;
  for (int given : {0, 1, 2})
    if (::dup2(given, high) == high) {
      ::close(high);
      return;
    }
}

unsigned OpenClosedStandardDescriptors() {
  unsigned closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    closed |= 1u << fd;
    // The lowest free number: this one, as those below it are open by now.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened > fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  return closed;
}

// --- Leases, flushes, reports ----------------------------------------------------------

// A write lease is refused while any other process has the file open: the one way to tell
// a writer that keeps a screen open, which a rename would cut off.
Lease TakeLease(int fd, int tries) {
  // A read lease on a descriptor open for reading is refused only while some process has
  // the file open for writing: readers are welcome, a writer in flight is seen.
  // A broken lease is told by a signal; this one is ignored unless handled, so a process
  // opening the screen meanwhile never ends the run. It waits until the lease goes.
  ::fcntl(fd, F_SETSIG, SIGURG);
  for (int t = 0; t < tries; ++t) {
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return Lease::Held;
    if (errno != EAGAIN) return Lease::Unknown;  // not ours to lease, or not here
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Lease::InUse;
}

bool LeaseWanted(int fd) {
  return ::fcntl(fd, F_GETLEASE) == F_UNLCK;
}

void DropLease(int fd) {
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
}

void AppendOnly(File& file) {
  ::fcntl(file.Descriptor(), F_SETFL, ::fcntl(file.Descriptor(), F_GETFL) | O_APPEND);
}

// --- Workers -------------------------------------------------------------------------------

namespace {

// Flushes issued together share the journal's commits; past this many they only queue.
constexpr unsigned kMostWorkers = 16;
// Old descriptors are handed over in groups of this many, so that few stay open at once.
constexpr std::size_t kCloseGroup = 16;

}  // namespace

struct DiskWorkers::FlushJob {
  std::vector<int> fds;
  std::vector<int> errors;
  std::vector<std::size_t> todo;
  std::atomic<std::size_t> next{0};
  std::size_t left = 0;  // under done's mutex
  std::mutex mutex;
  std::condition_variable done;
};

struct DiskWorkers::State {
  base::Workers workers{std::min(kMostWorkers, std::max(1u, std::thread::hardware_concurrency()))};
};

DiskWorkers::DiskWorkers() : state_(std::make_unique<State>()) {}

DiskWorkers::~DiskWorkers() {
  CloseAll();
}

void DiskWorkers::Post(std::function<void()> task, std::size_t copies) {
  state_->workers.Post(std::move(task), copies);
}

std::shared_ptr<DiskWorkers::FlushJob> DiskWorkers::StartFlush(const std::vector<int>& fds) {
  std::vector<int> counted(fds.size(), 0);
  for (int& error : counted) error = sys::Injected(sys::Op::Sync).error;
  return StartCountedFlush(fds, std::move(counted));
}

std::shared_ptr<DiskWorkers::FlushJob> DiskWorkers::StartCountedFlush(const std::vector<int>& fds,
                                                                      std::vector<int> counted) {
  auto job = std::make_shared<FlushJob>();
  job->fds = fds;
  job->errors = std::move(counted);
  job->errors.resize(fds.size(), 0);
  for (std::size_t i = 0; i < fds.size(); ++i)
    if (job->errors[i] == 0) job->todo.push_back(i);
  const std::size_t helpers = std::min<std::size_t>(kMostWorkers, job->todo.size());
  job->left = helpers;
  if (helpers == 0) return job;
  Post(
      [job] {
        FlushJob& j = *job;
        for (std::size_t k; (k = j.next.fetch_add(1)) < j.todo.size();)
          j.errors[j.todo[k]] = ::fsync(j.fds[j.todo[k]]) == 0 ? 0 : errno;
        std::lock_guard lock(j.mutex);
        if (--j.left == 0) j.done.notify_all();
      },
      helpers);
  return job;
}

std::vector<int> DiskWorkers::Wait(FlushJob& job) {
  std::unique_lock lock(job.mutex);
  job.done.wait(lock, [&] { return job.left == 0; });
  return job.errors;
}

void DiskWorkers::CloseLater(File&& file) {
  File gone = std::move(file);
  if (int fd = gone.Release(); fd >= 0) toClose_.push_back(fd);
  if (toClose_.size() >= kCloseGroup) PostCloses();
}

void DiskWorkers::CloseAll() {
  if (!toClose_.empty()) PostCloses();
  state_->workers.WaitIdle();
}

void DiskWorkers::PostCloses() {
  Post([fds = std::move(toClose_)] {
    for (int fd : fds) ::close(fd);  // never written through: a failure tells nothing
  });
  toClose_.clear();
}

int SyncDirectory(const DirHandle& dir) {
  return sys::Sync(dir.fd);
}

int WriteErrorOf(int err) {
  return sys::WriteError(err);
}

void EndWithError(int code, const char* what, const std::string& name, const std::string& diskName,
                  int err) {
  sys::Fail(code, what, name, diskName, sys::Reason(err));
}

DirHandle::~DirHandle() {
  if (fd >= 0) ::close(fd);
}

// --- Screen ---------------------------------------------------------------------------------

Screen::Temporary::Temporary(Temporary&& other) noexcept {
  *this = std::move(other);
}

Screen::Temporary& Screen::Temporary::operator=(Temporary&& other) noexcept {
  if (this != &other) {
    Remove();
    file = std::move(other.file);
    dir = std::move(other.dir);
    name = std::move(other.name);
    other.name.clear();
  }
  return *this;
}

Screen::Temporary::~Temporary() {
  Remove();
}

void Screen::Temporary::Remove() {
  file = File();
  if (dir && !name.empty()) ::unlinkat(dir->fd, name.c_str(), 0);
  name.clear();
}

Screen::~Screen() = default;

bool Screen::Unchanged() {
  struct stat now {};
  return sys::Fstat(file_.Descriptor(), now) == 0 && SameAsRead(now, seen_);
}

void Screen::TakeAsRead() {
  if (int e = sys::Fstat(file_.Descriptor(), seen_); e != 0) Fail(kAccessDenied, "sizing", e);
}

File* Screen::BeginReplacement(std::uint64_t newStart, std::uint64_t keptFrom) {
  DropReplacement();
  if (dir_->readOnly) Fail(kAccessDenied, "replacing", EACCES);
  static const uid_t user = ::geteuid();
  const bool groupKnown = dir_->newFileGroup >= 0;
  gid_t group = groupKnown ? static_cast<gid_t>(dir_->newFileGroup) : 0;
  if (dir_->createMask < 0) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    dir_->createMask = static_cast<int>(mask);
  }
  // Made with the screen's mode at once where the umask keeps every bit of it and no owner
  // is to be given; otherwise for this user only until owner and mode are set.
  const mode_t mode = seen_.st_mode & 07777;
  const bool madeWithMode = groupKnown && seen_.st_uid == user && seen_.st_gid == group &&
                            (mode & ~static_cast<mode_t>(dir_->createMask) & 0777) == mode;
  sys::Opened made;
  std::string name;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = "." + nameInDir_ + "." + sys::RandomSuffix(attempt);
    made = sys::OpenAt(dir_->fd, name, O_RDWR | O_CREAT | O_EXCL, madeWithMode ? mode : 0600);
    if (made.fd >= 0 || made.error != EEXIST) break;
  }
  if (made.fd < 0)
    Fail(made.error == ENOSPC || made.error == EDQUOT ? kWriteFault : kAccessDenied, "replacing",
         made.error);
  temp_.file = File(made.fd, Join(dir_->path, name), Name(), Path());
  temp_.dir = dir_;
  temp_.name = name;
  if (!groupKnown) {
    struct stat st {};
    if (sys::Fstat(made.fd, st) == 0) {
      dir_->newFileGroup = st.st_gid;
      group = st.st_gid;
    }
  }
  // The owner first: giving a file away clears its set-user-ID and set-group-ID bits. A
  // temporary that cannot have both would give the screen other bits or another owner.
  // Where the group a new file gets is not known, the owner is set all the same.
  bool kept = true;
  if (seen_.st_uid != user || dir_->newFileGroup < 0 || seen_.st_gid != group)
    kept = sys::Fchown(made.fd, seen_.st_uid, seen_.st_gid) == 0;
  sys::CopyAttributes(file_.Descriptor(), made.fd);
  if (!madeWithMode) kept = kept && sys::Fchmod(made.fd, mode) == 0;
  if (!kept) {
    temp_.Remove();
    return nullptr;
  }
  newStart_ = newStart;
  keptFrom_ = keptFrom;
  return &temp_.file;
}

int Screen::KeepForReadingOnly() {
  return writable_ ? Reopen(O_RDONLY) : 0;
}

int Screen::ReopenForWriting() {
  return writable_ ? 0 : Reopen(O_RDWR);
}

int Screen::Reopen(int access) {
  // Through the name in the directory that holds it (one step, cheaper than the descriptor's
  // entry in /proc), and only if that still is the same file.
  const int fd = ::openat(dir_->fd, nameInDir_.c_str(),
                          access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !SameFile(st, seen_)) {
    ::close(fd);
    return ESTALE;
  }
  file_ = File(fd, file_.Path(), file_.Name(), file_.DiskName());
  writable_ = (access & O_ACCMODE) != O_RDONLY;
  return 0;
}

void Screen::DropReplacement() {
  temp_.Remove();
}

bool Screen::CanReplace() const {
  if (dir_->takesNames < 0)
    dir_->takesNames = !dir_->readOnly && ::faccessat(dir_->fd, ".", W_OK, AT_EACCESS) == 0;
  return dir_->takesNames == 1;
}

std::string Screen::RealPath() const {
  char real[PATH_MAX];
  const std::string dir = dir_->path.empty() ? "." : dir_->path;
  return Join(::realpath(dir.c_str(), real) ? real : dir, nameInDir_);
}

bool Screen::SameFileAs(const Screen& other) const {
  return SameFile(seen_, other.seen_);
}

bool Screen::NameLeadsHere(struct stat* now) const {
  struct stat named {};
  if (::fstatat(dir_->fd, nameInDir_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameFile(named, seen_))
    return false;
  if (now) *now = named;
  return true;
}

int Screen::StatNow(struct stat& now) const {
  return sys::Fstat(file_.Descriptor(), now);
}

int Screen::PutReplacementInPlace() {
  if (int e = sys::RenameAt(dir_->fd, temp_.name, nameInDir_); e != 0) return e;
  temp_.name.clear();  // in place: no longer ours to remove
  return 0;
}

void Screen::Fail(int code, const char* what, int err) const {
  sys::Fail(code, what, Name(), Path(), sys::Reason(err));
}

// --- ScreenDirectory ------------------------------------------------------------------------

int ScreenDirectory::Open(std::string_view dosPrefix) {
  auto dir = std::make_shared<DirHandle>();
  std::string path;
  if (!MapName(dosPrefix).empty()) {
    Lookup found = Resolve(dosPrefix);
    if (found.error != 0) return kPathNotFound;
    path = found.path;
  }
  // Not a counted operation: a directory that cannot be opened is one whose screens are not
  // found, as when each was looked up through it.
  int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : sys::OpenError(errno);
  dir->fd = fd;
  dir->path = path;
  struct stat st {};
  dir->readOnly = ::fstat(dir->fd, &st) == 0 && sys::ReadOnlyByMode(st);
  dir_ = std::move(dir);
  return 0;
}

LockResult ScreenDirectory::Lock(const std::function<void()>& betweenTries) {
  return LockDescriptor(dir_->fd, betweenTries);
}

int ScreenDirectory::OpenScreen(std::string_view name, std::string displayName, Screen& screen,
                                Refusal& refused) {
  screen = Screen();
  const std::string asked = ToLocale(name);  // as the disk spells it
  const std::string upper = base::UpperCased(asked);
  std::string spelled = asked;
  sys::Opened opened{-1, ENOENT};
  bool found = false;
  // The spelling the directory has, when it was read: one open, not a failed one first.
  if (upper != asked && OnlyAs(upper, asked)) {
    opened = sys::OpenAt(dir_->fd, upper, kScreenFlags | O_NOFOLLOW);
    found = opened.fd >= 0 || opened.error != ENOENT;
    if (found) spelled = upper;
  }
  if (!found) opened = sys::OpenAt(dir_->fd, asked, kScreenFlags | O_NOFOLLOW);
  if (!found && opened.fd < 0 && opened.error == ENOENT) {
    // As Resolve: the upper-case spelling with one try, then the smallest variant.
    std::string variant;
    if (upper != spelled) {
      sys::Opened again = sys::OpenAt(dir_->fd, upper, kScreenFlags | O_NOFOLLOW);
      if (again.fd >= 0 || again.error != ENOENT) {
        opened = again;
        spelled = upper;
        if (namesRead_ == 0) ReadNames();
      }
    }
    if (opened.fd < 0 && opened.error == ENOENT && sys::FindVariant(dir_->path, asked, variant)) {
      opened = sys::OpenAt(dir_->fd, variant, kScreenFlags | O_NOFOLLOW);
      spelled = variant;
    }
  }
  std::string path = Join(dir_->path, spelled);
  screen.dir_ = dir_;
  screen.nameInDir_ = spelled;
  if (opened.fd < 0 && opened.error == ELOOP) {
    screen.file_ = File(-1, path, displayName);
    return FollowLink(spelled, screen, refused);
  }
  if (opened.fd < 0) {
    refused = {FromLocaleMarked(path), sys::RefusalReason(path, opened.error, {}, true)};
    return sys::OpenError(opened.error);
  }
  struct stat st {};
  if (::fstat(opened.fd, &st) != 0 || !S_ISREG(st.st_mode) || sys::ReadOnlyByMode(st)) {
    refused = {FromLocaleMarked(path), sys::RefusalReason(path, 0, st, true)};
    ::close(opened.fd);
    return kAccessDenied;
  }
  if (int e = WritableOpened(opened.fd); e != 0) {
    refused = {FromLocaleMarked(path), sys::RefusalReason(path, e, {}, true)};
    ::close(opened.fd);
    return sys::OpenError(e);
  }
  screen.file_ = File(opened.fd, path, std::move(displayName));
  screen.seen_ = st;
  return 0;
}

bool ScreenDirectory::OnlyAs(const std::string& name, const std::string& asked) const {
  if (namesRead_ != 1) return false;
  return std::binary_search(names_.begin(), names_.end(), name) &&
         !std::binary_search(names_.begin(), names_.end(), asked);
}

void ScreenDirectory::ReadNames() {
  // A bounded list: a directory of more names is looked up name by name, as before.
  constexpr std::size_t kMostNames = 16384;
  namesRead_ = -1;
  const int fd = ::openat(dir_->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  bool whole = true;
  while (dirent* e = ::readdir(d)) {
    if (names.size() == kMostNames) {
      whole = false;
      break;
    }
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  if (!whole) return;
  std::sort(names.begin(), names.end());
  names_ = std::move(names);
  namesRead_ = 1;
}

// A link is followed only while it stays beneath the directory; the file is opened once
// and worked on through that descriptor, and renamed over in the directory that holds it.
int ScreenDirectory::FollowLink(const std::string& name, Screen& screen, Refusal& refused) {
  const std::string path = screen.file_.Path();
  std::string displayName = screen.file_.Name();
  auto refuse = [&](std::string reason, int code) {
    refused = {FromLocaleMarked(path), std::move(reason)};
    screen = Screen();
    return code;
  };
  if (realPath_.empty()) {
    char real[PATH_MAX];
    if (!::realpath(dir_->path.empty() ? "." : dir_->path.c_str(), real))
      return refuse("a link that cannot be followed", kAccessDenied);
    realPath_ = real;
  }
  // Where the link leads, as a path beneath the directory.
  auto beneath = [&](const std::string& full, std::string& relative) {
    std::string prefix = realPath_ == "/" ? "/" : realPath_ + "/";
    if (full.compare(0, prefix.size(), prefix) != 0) return false;
    relative = full.substr(prefix.size());
    return !relative.empty();
  };
  sys::Opened opened = sys::OpenBeneath(dir_->fd, name, kScreenFlags);
  if (opened.fd < 0 && (opened.error == EXDEV || opened.error == ENOSYS)) {
    // An absolute link may still lead back inside; resolve it and try once more beneath.
    char real[PATH_MAX];
    std::string relative;
    if (!::realpath(path.c_str(), real))
      return refuse(sys::RefusalReason(path, errno, {}, true), sys::OpenError(errno));
    if (!beneath(real, relative)) return refuse(std::string(kLeadsOutside), kAccessDenied);
    opened = opened.error == ENOSYS ? sys::OpenAt(dir_->fd, relative, kScreenFlags | O_NOFOLLOW)
                                    : sys::OpenBeneath(dir_->fd, relative, kScreenFlags);
    if (opened.fd < 0 && opened.error == EXDEV)
      return refuse(std::string(kLeadsOutside), kAccessDenied);
  }
  if (opened.fd < 0)
    return refuse(sys::RefusalReason(path, opened.error, {}, true), sys::OpenError(opened.error));
  File file(opened.fd, path, displayName);
  struct stat st {};
  if (::fstat(opened.fd, &st) != 0 || !S_ISREG(st.st_mode) || sys::ReadOnlyByMode(st))
    return refuse(sys::RefusalReason(path, 0, st, true), kAccessDenied);
  if (int e = WritableOpened(opened.fd); e != 0)
    return refuse(sys::RefusalReason(path, e, {}, true), sys::OpenError(e));

  // The directory and name that hold the file opened: a replacement is renamed there.
  char target[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(opened.fd);
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  std::string relative;
  if (n <= 0 || !beneath(std::string(target, static_cast<std::size_t>(n)), relative))
    return refuse(std::string(kLeadsOutside), kAccessDenied);
  std::size_t slash = relative.rfind('/');
  std::shared_ptr<DirHandle> holder = dir_;
  if (slash != std::string::npos) {
    sys::Opened d = sys::OpenBeneath(dir_->fd, relative.substr(0, slash), O_RDONLY | O_DIRECTORY);
    if (d.fd < 0) return refuse("a link that cannot be followed", kAccessDenied);
    holder = std::make_shared<DirHandle>();
    holder->fd = d.fd;
    holder->path = Join(dir_->path, relative.substr(0, slash));
    struct stat dst {};
    holder->readOnly = ::fstat(d.fd, &dst) == 0 && sys::ReadOnlyByMode(dst);
    relative = relative.substr(slash + 1);
  }
  struct stat named {};
  if (::fstatat(holder->fd, relative.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameFile(named, st))
    return refuse("a link that cannot be followed", kAccessDenied);
  screen.file_ = std::move(file);
  screen.dir_ = std::move(holder);
  screen.nameInDir_ = relative;
  screen.seen_ = st;
  return 0;
}

}  // namespace vk::dosfs

#pragma once
// The screens of a run, as primitives: the directory is opened once and each screen beneath
// it once, so a name cannot be swapped for a link between a check and a write (a link is
// followed only while it stays beneath the directory). A screen's new content is a hidden
// temporary beside it, renamed over it through the directory that holds its name. What is
// batched, flushed and renamed when is the compiler's (compiler/commit.h).
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/file.h"
#include "dosfs/lock.h"

namespace vk::dosfs {

// A directory the program holds open; shared by the screens found through it.
struct DirHandle {
  int fd = -1;
  std::string path;  // as opened, for reports and the beneath check
  bool readOnly = false;
  mutable int takesNames = -1;  // whether new names can be made here: -1 until asked
  mutable int createMask = -1;  // the process's umask, once a file is made here
  // The group a new file gets here (the directory's own in a set-group-ID directory, or on
  // a file system mounted to give it): -1 until the first temporary made here shows it.
  mutable long long newFileGroup = -1;
  ~DirHandle();
};

// A screen opened beneath its directory (for reading; for writing only when it is written
// in place, ReopenForWriting), found writable, and the hidden temporary
// of its new content while one is being written. An uncommitted temporary is removed when
// the screen goes.
class Screen {
 public:
  Screen() = default;
  Screen(Screen&&) noexcept = default;
  Screen& operator=(Screen&&) noexcept = default;
  ~Screen();

  File& file() { return file_; }
  const std::string& Name() const { return file_.Name(); }
  // The path it was opened by, for reports.
  const std::string& Path() const { return file_.Path(); }
  // The size when it was opened or last taken as read.
  std::uint64_t Size() const { return static_cast<std::uint64_t>(seen_.st_size); }
  // Whether the file still has the size and modification time it had when read (one
  // fstat): a writer in flight shows here.
  bool Unchanged();
  // Takes the file as it is now as the one read, before it is read again.
  void TakeAsRead();

  // Starts the new content: a hidden temporary beside the screen with its owner and mode
  // (reports name the screen). The new content is newStart bytes of its own, then the old
  // bytes from keptFrom to the size read, so that bytes a writer appends meanwhile can be
  // taken over. Null when the temporary cannot be given the screen's owner and mode (it is
  // removed again: the screen is to be left as it is, kModeNotKept).
  File* BeginReplacement(std::uint64_t newStart, std::uint64_t keptFrom);
  // The number of names the file has (hard links): more than one, and it is never written
  // in place, so the other names keep the old content.
  std::uint64_t Links() const { return static_cast<std::uint64_t>(seen_.st_nlink); }
  // Whether a temporary can be made beside it and renamed over it: its directory takes
  // new names. Where it does not, the screen can only be rewritten in place.
  bool CanReplace() const;
  // The path of the file by its directory with links resolved, for a recovery copy.
  std::string RealPath() const;
  // Goes on with a descriptor opened for reading only on the same file, through its name
  // (a lease needs one, and a descriptor of ours open for writing would count as a writer):
  // 0, or the errno (ESTALE when the name leads to another file now; the screen then keeps
  // its descriptor).
  int KeepForReadingOnly();
  // Goes on with a descriptor opened for reading and writing on the same file, through its
  // name: 0, or the errno (the screen keeps the descriptor it has).
  int ReopenForWriting();
  bool Replacing() const { return temp_.file.IsOpen(); }
  // Removes the temporary (the screen is drawn again or left as it was).
  void DropReplacement();
  File& Replacement() { return temp_.file; }
  // Where the replacement's copy of the old bytes starts, and the old offset it copies from.
  std::uint64_t NewStart() const { return newStart_; }
  std::uint64_t KeptFrom() const { return keptFrom_; }

  // The file as it was when read (or last taken as read).
  const struct stat& Seen() const { return seen_; }
  bool SameFileAs(const Screen& other) const;
  // Whether the name in its directory still leads to the file read; its status then in now
  // (the file's own: the name leads to it).
  bool NameLeadsHere(struct stat* now = nullptr) const;
  // 0 or the errno of an fstat of the open file.
  int StatNow(struct stat& now) const;
  // Renames the replacement over the screen's name: 0, or the errno (the temporary stays).
  int PutReplacementInPlace();
  const std::shared_ptr<DirHandle>& Directory() const { return dir_; }
  // Ends the program with the report of the failed operation what on this screen.
  [[noreturn]] void Fail(int code, const char* what, int err) const;

 private:
  friend class ScreenDirectory;
  int Reopen(int access);
  struct Temporary {
    File file;
    std::shared_ptr<DirHandle> dir;
    std::string name;  // in dir
    Temporary() = default;
    Temporary(Temporary&& other) noexcept;
    Temporary& operator=(Temporary&& other) noexcept;
    ~Temporary();
    void Remove();
  };
  File file_;
  std::shared_ptr<DirHandle> dir_;  // the directory that holds its name
  std::string nameInDir_;
  struct stat seen_ {};
  Temporary temp_;
  std::uint64_t newStart_ = 0;
  std::uint64_t keptFrom_ = 0;
  bool writable_ = false;  // the descriptor is open for writing
};

// Leases: a write lease is refused while any other process has the file open.
enum class Lease { Held, InUse, Unknown };
Lease TakeLease(int fd, int tries);
// Whether a process is waiting to open the file (the lease is being broken).
bool LeaseWanted(int fd);
void DropLease(int fd);

// Room for the descriptors a run keeps open (a few hundred screens: read ahead, and two
// batches of a screen and its temporary each), made at the program's start, before any
// thread: a soft limit on open files below 4096 raised as far as the hard one allows, and
// the kernel's table of descriptors grown for 1024 of them (or the limit) now. Grown later,
// with the workers running, each step waits for every CPU to pass a quiescent point (20-35
// ms on a VM). No descriptor the process has is touched.
void MakeRoomForDescriptors();

// Standard input, output and error that whoever started the program left closed, opened on
// /dev/null, first thing: else the files and the signal pipe the program opens take their
// numbers, and a line meant for the log goes into one of them, or a key is read from one.
// Returns which were closed: bit n for descriptor n.
unsigned OpenClosedStandardDescriptors();

// From now on every write to file goes to its end, wherever it is meant to go.
void AppendOnly(File& file);

// The threads of a run that flush and close files beside the one that draws, started once
// on first use (as many as the device is likely to serve at once). Each flush is counted as
// a file operation where it is given, in order, so an injected failure hits the same file
// in every run. Destroying the workers finishes all work given to them first.
class DiskWorkers {
 public:
  DiskWorkers();
  ~DiskWorkers();
  DiskWorkers(const DiskWorkers&) = delete;
  DiskWorkers& operator=(const DiskWorkers&) = delete;

  struct FlushJob;
  // Starts flushing every descriptor; they stay open until Wait returns.
  std::shared_ptr<FlushJob> StartFlush(const std::vector<int>& fds);
  // The same for flushes the caller has counted already: a nonzero entry of counted is the
  // injected errno of that descriptor, which is then not flushed.
  std::shared_ptr<FlushJob> StartCountedFlush(const std::vector<int>& fds,
                                              std::vector<int> counted);
  // The errno of each descriptor's flush, 0 when flushed.
  static std::vector<int> Wait(FlushJob& job);
  // Closes a descriptor of a file that was never written through it (a replaced screen,
  // whose last close waits for its blocks to be freed), off the calling thread, in groups.
  void CloseLater(File&& file);
  // Waits until every descriptor given to CloseLater is closed.
  void CloseAll();

 private:
  struct State;
  // Gives the workers copies of the task to run at once.
  void Post(std::function<void()> task, std::size_t copies = 1);
  // Gives the descriptors gathered so far to the workers to close.
  void PostCloses();
  std::unique_ptr<State> state_;
  std::vector<int> toClose_;
};
// Flushes a directory: 0 or the errno (EINVAL where directories cannot be flushed).
int SyncDirectory(const DirHandle& dir);
// The DOS error number of a failed write, flush or rename.
int WriteErrorOf(int err);
// Ends the program with "Runtime error <code> at <what> <name> (<diskName>: <reason>)."
[[noreturn]] void EndWithError(int code, const char* what, const std::string& name,
                               const std::string& diskName, int err);

// Why a screen is left as it is when its new content cannot have its owner and mode.
inline constexpr std::string_view kModeNotKept = "its owner or mode cannot be kept";

// Why a screen whose link leads out of its directory is refused.
inline constexpr std::string_view kLeadsOutside = "a link that leads outside the ANSI directory";

// The ANSI directory of a run.
class ScreenDirectory {
 public:
  // 0, or the DOS error number when the directory named by the DOS prefix ("" is the
  // current directory, "ansi\" one below it) cannot be opened.
  int Open(std::string_view dosPrefix);
  bool IsOpen() const { return dir_ != nullptr; }
  const std::shared_ptr<DirHandle>& Handle() const { return dir_; }
  // Locks the directory itself (an flock on its descriptor, no file made) with the layer's
  // bounded wait: one run at a time over one board, whatever its data files are called.
  LockResult Lock(const std::function<void()>& betweenTries = {});
  // Opens the screen name (looked up without regard to case, as Resolve does) for reading
  // and writing; displayName is how reports name it. On a refusal, the DOS error number,
  // and refused says why: a link that leads outside the directory is refused as well.
  int OpenScreen(std::string_view name, std::string displayName, Screen& screen, Refusal& refused);

 private:
  int FollowLink(const std::string& name, Screen& screen, Refusal& refused);
  // Whether the directory's names, as read once, hold name and not asked: where a list
  // names its screens in another case than the disk, each is then opened by the name it has.
  bool OnlyAs(const std::string& name, const std::string& asked) const;
  void ReadNames();
  std::shared_ptr<DirHandle> dir_;
  std::vector<std::string> names_;  // sorted; read when a name is first found by another case
  int namesRead_ = 0;               // 1 once read, -1 where they cannot be or are too many
  std::string realPath_;            // the directory with its links resolved, once a link needs it
};

}  // namespace vk::dosfs

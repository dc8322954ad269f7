#pragma once
// The screens of a run, changed in batches. The directory is opened once and each screen
// beneath it once, so a name cannot be swapped for a link between a check and a write (a
// link is followed only while it stays beneath the directory). New contents are written as
// hidden temporaries, flushed together, checked against what was read and renamed over
// their screens; each directory touched is flushed once, before the outputs that name the
// stamps are put in place.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/file.h"

namespace vk::dosfs {

// A directory the program holds open; shared by the screens found through it.
struct DirHandle {
  int fd = -1;
  std::string path;  // as opened, for reports and the beneath check
  bool readOnly = false;
  ~DirHandle();
};

// A screen opened for reading and writing beneath its directory, and the hidden temporary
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
  // taken over.
  File& BeginReplacement(std::uint64_t newStart, std::uint64_t keptFrom);
  bool Replacing() const { return temp_.file.IsOpen(); }
  // Removes the temporary (the screen is drawn again or left as it was).
  void DropReplacement();

 private:
  friend class ScreenDirectory;
  friend class ScreenBatch;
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
};

// Why a screen whose link leads out of its directory is refused.
inline constexpr std::string_view kLeadsOutside = "a link that leads outside the ANSI directory";

// The ANSI directory of a run.
class ScreenDirectory {
 public:
  // 0, or the DOS error number when the directory named by the DOS prefix ("" is the
  // current directory, "ansi\" one below it) cannot be opened.
  int Open(std::string_view dosPrefix);
  bool IsOpen() const { return dir_ != nullptr; }
  // Opens the screen name (looked up without regard to case, as Resolve does) for reading
  // and writing; displayName is how reports name it. On a refusal, the DOS error number,
  // and refused says why: a link that leads outside the directory is refused as well.
  int OpenScreen(std::string_view name, std::string displayName, Screen& screen, Refusal& refused);

 private:
  int FollowLink(const std::string& name, Screen& screen, Refusal& refused);
  std::shared_ptr<DirHandle> dir_;
  std::string realPath_;  // the directory with its links resolved, once a link needs it
};

// Why a batch left a screen as it was: the screen, and the reason in a few words.
using PassedOver = std::function<void(const Screen& screen, std::string_view reason)>;

// Changes to screens that are flushed together. A killed or failed run leaves every screen
// as it was or as changed, whole.
class ScreenBatch {
 public:
  // A batch holds at most this many screens or temporaries of this many bytes.
  static constexpr std::size_t kMaxScreens = 64;
  static constexpr std::uint64_t kMaxBytes = 4u << 20;

  // A screen with a replacement written, or changed in place through its own descriptor.
  void Add(Screen&& screen);
  // Whether the batch holds this file already (by another name, or listed twice).
  bool Holds(const Screen& screen) const;
  bool Full() const;
  // Flushes every file of the batch together, puts each replacement in place and empties
  // the batch. A screen that cannot be replaced safely (kept open by another process,
  // changed or swapped since it was read) stays as it was and goes to passedOver.
  void Commit(const PassedOver& passedOver);
  // Flushes, once each, the directories where replacements were put in place.
  void SyncDirectories();

 private:
  void PutInPlace(Screen& screen, const PassedOver& passedOver);
  std::vector<Screen> screens_;
  std::vector<std::shared_ptr<DirHandle>> touched_;
  std::uint64_t bytes_ = 0;
};

}  // namespace vk::dosfs

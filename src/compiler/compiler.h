#pragma once
// The compilation run and what it is made of: the in-place index sort, the identity stamp
// put into and taken off the ANSI files, and the data files lock; the files' bytes are
// format's.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/dosfs.h"
#include "dosfs/lock.h"
#include "format/format.h"

namespace vk::compiler {

// Quicksort of records first..last (from 1) of the open index file, by unsigned ScreenId,
// record by record with positioned reads and writes.
void SortIndexFile(dosfs::File& index, std::uint32_t first, std::uint32_t last);
// The same steps on the index's bytes in memory, so equal ids end in the same order.
void SortIndexRecords(std::span<std::uint8_t> records, std::uint32_t first, std::uint32_t last);

// What the surrounding command shows at each stage of a run; an empty point shows nothing.
struct RunDisplay {
  std::function<void()> onNothingTagged;
  std::function<void()> onRunStart;
  // The data files (or their lock) cannot be made: the message, and what failed on disk.
  std::function<void(std::string_view message, const dosfs::IoError& why)> onCreateFailed;
  std::function<void()> onSorting;
  std::function<void()> onRunDone;
  // Another run held the data files lock for the whole wait; nothing was read or written.
  std::function<void(std::string_view message)> onInUse;
  // Another run holds the data files lock: the wait for it begins.
  std::function<void()> onWaiting;
  // A tagged screen the run does not compile: its name as the board knows it ("MAIN.ANS"),
  // the path it was looked up as on disk, and why, in a few words ("not found").
  std::function<void(std::string_view name, std::string_view diskPath, std::string_view reason)>
      onPassedOver;
  // A screen's finished page is on the page; its stamp and records are written next.
  std::function<void()> onScreenCaptured;
  // The disk work so far is about to be flushed, which can take long on a busy disk.
  std::function<void()> onFlushing;
  // Both files are in place, holding this many screens.
  std::function<void(std::uint32_t screens)> onCommitted;
};

class DataFilesLock;

// What a run works on, named at the call.
struct RunInputs {
  std::string dataFilesName;  // NAME of NAME.vkd and NAME.vki
  std::string ansiPrefix;     // the ANSI directory as a path prefix: "", or ending in '\' or ':'
  // Whether the table counts any entry tagged; a run with none touches nothing. (A list
  // file may count records whose tag is off: they are counted, but not among the screens.)
  bool anyTagged = false;
  // Each tagged screen's path in table order: ansiPrefix, the upper-cased name, ".ans".
  std::vector<std::string> screens;
  // A lock on these data files that the caller holds around the run (command-line mode
  // takes it before the list is read); the run shares it instead of waiting for itself.
  const DataFilesLock* heldLock = nullptr;
};

// Compiles the screens into dataFilesName.vkd and .vki, showing display's points as it
// goes, and holding the data files lock from before the first screen is read until the
// pair is in place.
void CompilationRun(const RunInputs& inputs, const RunDisplay& display);

// The name of a screen in the passed-over report: the entry's name upper-cased, ".ANS".
std::string ScreenName(std::string_view entryName);

inline constexpr std::string_view kCannotCreate = "Fatal Error - Can Not Create Data Files !!!";
inline constexpr std::string_view kDataFilesInUse =
    "Fatal Error - Data Files In Use By Another Run !!!";
inline constexpr std::string_view kNoAnsiFiles = "No Ansi Files Found - Data Files Not Created !!!";

// The lock that keeps two runs, or a run and a Remove, off the same data files:
// an flock on the directory that holds them (no file is made), taken with the file
// layer's bounded wait and held for the life of this object. Given a holder of the same
// name that still holds it, the new one shares its lock instead.
class DataFilesLock {
 public:
  // onWaiting, when given, is called once when another process holds the lock, before the
  // wait for it.
  explicit DataFilesLock(std::string_view dataFilesName, const DataFilesLock* sharing = nullptr,
                         const std::function<void()>& onWaiting = {});
  ~DataFilesLock();
  DataFilesLock(const DataFilesLock&) = delete;
  DataFilesLock& operator=(const DataFilesLock&) = delete;
  dosfs::LockResult Result() const { return result_; }
  // What is in the way of the lock file when Result() is Unavailable.
  const dosfs::IoError& Why() const { return why_; }
  // Whether dir is the directory this lock holds (the board's own lock is then this one).
  bool Covers(const dosfs::DirHandle& dir) const;
  // Lets go before the end of the object; the lock goes with the last holder.
  void Release();

 private:
  struct Held {
    dosfs::DirectoryLock lock;
    std::string dir;  // the directory locked, its links resolved
  };
  dosfs::LockResult result_ = dosfs::LockResult::Held;
  // Shared by the holders of one lock; the lock goes with the last of them.
  std::shared_ptr<Held> held_;
  dosfs::IoError why_;
};

// Puts the stamp of screenId at the start of the file: replaced in place when one is
// there, inserted in front of the whole content otherwise.
void StampAnsiFile(std::string_view dosPath, std::uint32_t screenId);
// Takes a stamp off the start of the screen name, if the stamp test finds one: opened
// beneath directory as the run opens its screens, and reported as dosPath. A screen that
// cannot be changed safely (a link that leads outside the directory, another process
// keeping it open) stays as it is: false, and passedOver says where it is on disk and why.
// Any other failure ends the program with the report, a missing screen included.
bool RemoveStamp(dosfs::ScreenDirectory& directory, std::string_view name, std::string_view dosPath,
                 dosfs::Refusal& passedOver);
// The same for a screen beneath the directory its path names.
bool RemoveStamp(std::string_view dosPath, dosfs::Refusal* passedOver = nullptr);

}  // namespace vk::compiler

#pragma once
// How a run commits its work: which screen changes are flushed together, in which order
// they are checked and renamed, and when the pair goes in (docs/robustness.md, "How a run
// commits its stamps"). The file layer gives the primitives (screens opened beneath their
// directory, temporaries, flushes, renames, leases, locks); the order is decided here.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/replace.h"
#include "dosfs/screens.h"
#include "format/format.h"

namespace vk::compiler {

// Why a batch left a screen as it was: the screen, and the reason in a few words.
using PassedOver = std::function<void(const dosfs::Screen& screen, std::string_view reason)>;
// A page whose screen was committed: its id and its packed record, in list order.
using Committed = std::function<void(std::uint32_t id, std::span<const std::uint8_t> record)>;

// Changes to screens that are flushed together, with the pages that go into the outputs
// once their screens are committed. A killed or failed run leaves every screen as it was
// or as changed, whole.
class ScreenBatch {
 public:
  // A batch holds at most this many screens or temporaries of this many bytes.
  static constexpr std::size_t kMaxScreens = 64;
  static constexpr std::uint64_t kMaxBytes = 4u << 20;

  // A screen with a replacement written, changed in place through its own descriptor, or
  // found with the right stamp already (flushed all the same: an earlier run that was
  // stopped may have written that stamp without flushing it), and the page it gave.
  void Add(dosfs::Screen&& screen, std::uint32_t id, std::span<const std::uint8_t> record);
  // The same for a screen whose earlier stamp is to be replaced in place by stamp: written
  // at the commit, once no other process has the file open for writing.
  void AddRestamp(dosfs::Screen&& screen, std::uint32_t id, std::span<const std::uint8_t> record,
                  const std::array<std::uint8_t, format::kStampBytes>& stamp);
  // The same for a screen without a stamp whose directory takes no new name: stamp and
  // content are written in place at the commit, through a recovery copy.
  void AddRewrite(dosfs::Screen&& screen, std::uint32_t id, std::span<const std::uint8_t> record,
                  const std::array<std::uint8_t, format::kStampBytes>& stamp);
  // Where recovery copies go: beside the data files, under their base name.
  void KeepRecoveryCopiesIn(std::string dir, std::string base) {
    recoveryDir_ = std::move(dir);
    recoveryBase_ = std::move(base);
  }
  // A screen without a page (a stamp taken off).
  void Add(dosfs::Screen&& screen);
  // Whether the batch holds this file already (by another name, or listed twice), or the
  // batch still being flushed does.
  bool Holds(const dosfs::Screen& screen) const;
  bool Full() const;
  // Flushes every file of the batch together, puts each replacement in place and empties
  // the batch. A screen that cannot be replaced safely (open for writing by another
  // process, changed or swapped since it was read) stays as it was and goes to passedOver;
  // the pages of the others go to committed, in the order added. A batch still being
  // flushed is committed first.
  void Commit(const PassedOver& passedOver, const Committed& committed = {});
  // The same, except that this batch is only started: its files are flushed by the
  // workers while the caller goes on adding screens to the next one, and its replacements
  // are put in place (and its pages given) when the next batch is committed or started.
  void CommitInBackground(const PassedOver& passedOver, const Committed& committed);
  // A directory to flush with the screens' own, whether or not this run renamed in it (an
  // earlier run that was killed may have).
  void AlsoFlush(const std::shared_ptr<dosfs::DirHandle>& dir);
  // Flushes, once each, every directory that holds a screen of this run's batches.
  void SyncDirectories();
  // Waits until the replaced files of every batch are closed (their blocks freed).
  void CloseReplaced() { workers_.CloseAll(); }

 private:
  struct Entry {
    dosfs::Screen screen;
    bool hasPage = false;
    bool restamp = false;
    bool rewrite = false;
    std::array<std::uint8_t, format::kStampBytes> stamp{};
    std::uint32_t id = 0;
    std::size_t recordAt = 0;
    std::size_t recordLength = 0;
  };
  // The screens of one batch and their pages; while flushed, which of them are.
  struct Part {
    std::vector<Entry> entries;
    std::vector<std::uint8_t> records;
    std::uint64_t bytes = 0;
    std::vector<char> passed;
    std::vector<std::size_t> flushed;
    std::shared_ptr<dosfs::DiskWorkers::FlushJob> flush;
  };
  void Start(Part& part, const PassedOver& passedOver);
  void Finish(Part& part, const PassedOver& passedOver, const Committed& committed);
  void PutInPlace(dosfs::Screen& screen, const PassedOver& passedOver, bool& passed);
  void Restamp(Entry& entry, const PassedOver& passedOver, bool& passed);
  void Rewrite(Entry& entry);
  void Remember(const std::shared_ptr<dosfs::DirHandle>& dir);
  Part filling_;
  Part flushing_;  // started, not yet in place
  // Where the pages of the batch being flushed go once it is in place.
  PassedOver flushingPassedOver_;
  Committed flushingCommitted_;
  std::vector<std::shared_ptr<dosfs::DirHandle>> dirs_;
  std::string recoveryDir_ = ".";
  std::string recoveryBase_ = "screen";
  // Last, so that it is gone first: its threads finish with the batches' descriptors open.
  dosfs::DiskWorkers workers_;
};

// The data file and the index of a run, from their temporaries to the pair in place.
class PairOutputs {
 public:
  // Finishes what an earlier run left (a commit record rolled forward, its temporaries
  // removed), then creates both temporaries: 0, or the DOS error of the create and the
  // name of the file that failed in failed.
  int Create(const std::string& dataFilesName, std::string& failed);
  // Reserves the space of the pages of up to screens screens, so that the disk cannot be
  // found full at the outputs once a screen is committed; ends the program when it is full.
  void Reserve(std::uint32_t screens);
  void Append(std::uint32_t id, std::span<const std::uint8_t> record);
  std::uint32_t Count() const { return static_cast<std::uint32_t>(records_.size() / 8); }
  // Sorts and writes the index, then puts the pair in place through a commit record, after
  // the batch's directories are flushed. Failures end the program with the report; the
  // pair is then old/old or (recoverable from the record) new/new.
  void Commit(ScreenBatch& batch, const std::function<void()>& onSorting);
  void Discard();
  // The directory of the data file (links resolved) and the data file's name in it.
  const std::string& Dir() const { return data_.RealDir(); }
  const std::string& DataName() const { return data_.TargetName(); }

 private:
  void WritePending();
  static constexpr std::size_t kDataBuffer = 64 * 1024;
  dosfs::NewFile data_;
  dosfs::NewFile index_;
  std::string recordName_;
  std::vector<std::uint8_t> pending_;  // data not yet written
  std::uint64_t dataSize_ = 0;         // data written and pending
  std::vector<std::uint8_t> records_;  // the index
};

// Removes the hidden temporaries of screens that an earlier run left in the directory.
void RemoveScreenTemporaries(const dosfs::DirHandle& dir);

}  // namespace vk::compiler

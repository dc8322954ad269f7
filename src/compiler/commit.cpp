#include "compiler/commit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "compiler/compiler.h"
#include "dosfs/failures.h"

namespace vk::compiler {

using dosfs::DropLease;
using dosfs::File;
using dosfs::Lease;
using dosfs::LeaseWanted;
using dosfs::Screen;
using dosfs::TakeLease;
using dosfs::WriteErrorOf;

namespace {

// Pieces in which old bytes are compared and taken over.
constexpr std::size_t kPiece = 64 * 1024;

bool SameAsRead(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

void ScreenBatch::Remember(const std::shared_ptr<dosfs::DirHandle>& dir) {
  for (const auto& d : dirs_)
    if (d == dir) return;
  dirs_.push_back(dir);
}

void ScreenBatch::AlsoFlush(const std::shared_ptr<dosfs::DirHandle>& dir) {
  if (dir) Remember(dir);
}

void ScreenBatch::Add(Screen&& screen, std::uint32_t id, std::span<const std::uint8_t> record) {
  Add(std::move(screen));
  Entry& e = filling_.entries.back();
  e.hasPage = true;
  e.id = id;
  e.recordAt = filling_.records.size();
  e.recordLength = record.size();
  filling_.records.insert(filling_.records.end(), record.begin(), record.end());
}

void ScreenBatch::AddRestamp(Screen&& screen, std::uint32_t id,
                             std::span<const std::uint8_t> record,
                             const std::array<std::uint8_t, format::kStampBytes>& stamp) {
  Add(std::move(screen), id, record);
  filling_.entries.back().restamp = true;
  filling_.entries.back().stamp = stamp;
}

void ScreenBatch::AddRewrite(Screen&& screen, std::uint32_t id,
                             std::span<const std::uint8_t> record,
                             const std::array<std::uint8_t, format::kStampBytes>& stamp) {
  AddRestamp(std::move(screen), id, record, stamp);
  filling_.entries.back().rewrite = true;
}

void ScreenBatch::Add(Screen&& screen) {
  filling_.bytes += screen.Size();
  Remember(screen.Directory());
  filling_.entries.push_back({std::move(screen)});
}

bool ScreenBatch::Holds(const Screen& screen) const {
  for (const Part* part : {&filling_, &flushing_})
    for (const Entry& e : part->entries)
      if (e.screen.SameFileAs(screen)) return true;
  return false;
}

bool ScreenBatch::Full() const {
  return filling_.entries.size() >= kMaxScreens || filling_.bytes >= kMaxBytes;
}

void ScreenBatch::Commit(const PassedOver& passedOver, const Committed& committed) {
  if (flushing_.flush) Finish(flushing_, flushingPassedOver_, flushingCommitted_);
  if (filling_.entries.empty()) return;
  Start(filling_, passedOver);
  Finish(filling_, passedOver, committed);
}

void ScreenBatch::CommitInBackground(const PassedOver& passedOver, const Committed& committed) {
  if (flushing_.flush) Finish(flushing_, flushingPassedOver_, flushingCommitted_);
  if (filling_.entries.empty()) return;
  Start(filling_, passedOver);
  std::swap(filling_, flushing_);
  flushingPassedOver_ = passedOver;
  flushingCommitted_ = committed;
}

void ScreenBatch::Start(Part& part, const PassedOver& passedOver) {
  // Stamps replaced in place first, each once no writer has the file open, so that the
  // flush below covers them.
  part.passed.assign(part.entries.size(), 0);
  part.flushed.clear();
  for (std::size_t i = 0; i < part.entries.size(); ++i) {
    bool p = false;
    if (part.entries[i].restamp) Restamp(part.entries[i], passedOver, p);
    part.passed[i] = p;
  }
  std::vector<int> fds;
  for (std::size_t i = 0; i < part.entries.size(); ++i) {
    if (part.passed[i]) continue;
    Screen& s = part.entries[i].screen;
    fds.push_back(s.Replacing() ? s.Replacement().Descriptor() : s.file().Descriptor());
    part.flushed.push_back(i);
  }
  part.flush = workers_.StartFlush(fds);
}

void ScreenBatch::Finish(Part& part, const PassedOver& passedOver, const Committed& committed) {
  std::vector<int> errors = dosfs::DiskWorkers::Wait(*part.flush);
  part.flush.reset();
  for (std::size_t k = 0; k < part.flushed.size(); ++k)
    if (errors[k] != 0 && errors[k] != EINVAL)
      part.entries[part.flushed[k]].screen.Fail(WriteErrorOf(errors[k]), "flushing", errors[k]);
  for (std::size_t i = 0; i < part.entries.size(); ++i) {
    Entry& e = part.entries[i];
    bool p = part.passed[i] != 0;
    if (!p && e.screen.Replacing()) {
      PutInPlace(e.screen, passedOver, p);
      // The old file's last close frees its blocks (on a disk that discards them, a wait):
      // the workers make it. Never written through, so nothing is to be flushed or told.
      if (!p) workers_.CloseLater(std::move(e.screen.file()));
    }
    e.screen.file().Close();
    if (!p && e.hasPage && committed)
      committed(e.id, std::span(part.records).subspan(e.recordAt, e.recordLength));
  }
  part.entries.clear();
  part.records.clear();
  part.bytes = 0;
}

namespace {

// Whether the file still starts with what the replacement carries of it (a writer only
// appended): old bytes keptFrom..size against the temporary's from newStart.
bool StartsAsRead(File& old, File& temp, std::uint64_t keptFrom, std::uint64_t newStart,
                  std::uint64_t size) {
  std::vector<std::uint8_t> a(kPiece), b(kPiece);
  for (std::uint64_t at = keptFrom; at < size;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - at));
    old.ReadAt(at, a.data(), n);
    temp.ReadAt(newStart + (at - keptFrom), b.data(), n);
    if (std::memcmp(a.data(), b.data(), n) != 0) return false;
    at += n;
  }
  return true;
}

// Appends the old file's bytes from..to to the new content; flushed.
void TakeOver(File& old, File& temp, std::uint64_t from, std::uint64_t to) {
  // Appending: a writer that reopens the screen may be appending to it by now too.
  dosfs::AppendOnly(temp);
  std::vector<std::uint8_t> piece(kPiece);
  for (std::uint64_t at = from; at < to;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, to - at));
    old.ReadAt(at, piece.data(), n);
    temp.Write(piece.data(), n);
    at += n;
  }
  temp.Sync();
}

}  // namespace

void ScreenBatch::Restamp(Entry& e, const PassedOver& passedOver, bool& passed) {
  Screen& s = e.screen;
  // As for a rename: a lease on a descriptor for reading only tells whether any other
  // process has the file open for writing; where none can be had, size and time must do.
  const bool leasable = s.KeepForReadingOnly() == 0;
  Lease lease = leasable ? TakeLease(s.file().Descriptor(), 20) : Lease::Unknown;
  if (lease == Lease::Held) DropLease(s.file().Descriptor());
  auto leave = [&](std::string_view reason) {
    passedOver(s, reason);
    passed = true;
  };
  if (lease == Lease::InUse) return leave("kept open by another process");
  struct stat now {};
  if (!s.NameLeadsHere(&now)) return leave("replaced by another file while compiled");
  if (!SameAsRead(now, s.Seen())) return leave("changed while compiled");
  if (int err = s.ReopenForWriting(); err != 0) s.Fail(dosfs::kAccessDenied, "opening", err);
  if (e.rewrite) return Rewrite(e);
  // One 12-byte write at offset 0, within one block: the old stamp or the new, whole.
  s.file().WriteAt(0, e.stamp.data(), e.stamp.size());
  // The write may have taken the set-ID bits off: back before the flush that follows.
  if (dosfs::RestoreModeAfterWrite(s.file().Descriptor(), s.Seen().st_mode) != 0)
    return leave(dosfs::kModeNotKept);
}

void ScreenBatch::Rewrite(Entry& e) {
  Screen& s = e.screen;
  // The stamp goes in front of the whole content, which moves: a crash while the screen is
  // rewritten would tear it, so its new content is first made durable beside the data
  // files, and the next run finishes the screen from there.
  dosfs::RecoveryCopy copy;
  auto fail = [&](int err) { s.Fail(WriteErrorOf(err), "writing", err); };
  if (int err = copy.Create(recoveryDir_, recoveryBase_, s.RealPath()); err != 0) fail(err);
  if (int err = copy.Append(e.stamp.data(), e.stamp.size()); err != 0) fail(err);
  std::vector<std::uint8_t> piece(kPiece);
  for (std::uint64_t at = 0; at < s.Size();) {
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, s.Size() - at));
    s.file().ReadAt(at, piece.data(), n);
    if (int err = copy.Append(piece.data(), n); err != 0) fail(err);
    at += n;
  }
  if (int err = copy.Finish(); err != 0) fail(err);
  if (int err = copy.ApplyTo(s.file().Descriptor()); err != 0) fail(err);
  if (int err = copy.Remove(); err != 0) fail(err);
}

void ScreenBatch::PutInPlace(Screen& s, const PassedOver& passedOver, bool& passed) {
  // The lease goes on a descriptor for reading only: our own for writing would count as a
  // writer. Where that cannot be had, the size and time the file had must do.
  const bool leasable = s.KeepForReadingOnly() == 0;
  const int fd = s.file().Descriptor();
  // A writer that reopens the screen for each line holds it open only briefly: a few tries.
  Lease lease = leasable ? TakeLease(fd, 20) : Lease::Unknown;
  auto leave = [&](std::string_view reason) {
    if (lease == Lease::Held) DropLease(fd);
    passedOver(s, reason);
    s.DropReplacement();
    passed = true;
  };
  if (lease == Lease::InUse) return leave("kept open by another process");
  struct stat now {};
  if (!s.NameLeadsHere(&now)) return leave("replaced by another file while compiled");
  auto read = static_cast<std::uint64_t>(s.Seen().st_size);
  if (!SameAsRead(now, s.Seen())) {
    // Appended to since it was read: the new content takes those bytes over.
    auto grown = static_cast<std::uint64_t>(now.st_size);
    if (grown <= read || !StartsAsRead(s.file(), s.Replacement(), s.KeptFrom(), s.NewStart(), read))
      return leave("changed while compiled");
    TakeOver(s.file(), s.Replacement(), read, grown);
    read = grown;
  }
  if (int e = s.PutReplacementInPlace(); e != 0) {
    if (lease == Lease::Held) DropLease(fd);
    s.Fail(WriteErrorOf(e), "renaming", e);
  }
  bool wanted = lease == Lease::Held && LeaseWanted(fd);
  if (lease == Lease::Held) DropLease(fd);
  // A writer that opened the old file before the rename writes there; once nobody has it
  // open (a lease says so), what it wrote is taken over. Without leases, what is there now.
  for (int round = 0; round < 2000; ++round) {
    if (wanted || lease != Lease::Held) {
      Lease quiet = lease == Lease::Held ? TakeLease(fd, 1) : Lease::Unknown;
      if (quiet == Lease::InUse) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if (int e = s.StatNow(now); e != 0) s.Fail(dosfs::kAccessDenied, "sizing", e);
      auto size = static_cast<std::uint64_t>(now.st_size);
      if (size > read) TakeOver(s.file(), s.Replacement(), read, size);
      read = std::max(read, size);
      wanted = quiet == Lease::Held && LeaseWanted(fd);
      if (quiet == Lease::Held) DropLease(fd);
      if (wanted) continue;
    }
    break;
  }
  s.Replacement().Close();
}

void ScreenBatch::SyncDirectories() {
  for (const auto& d : dirs_) {
    if (int e = dosfs::SyncDirectory(*d); e != 0 && e != EINVAL) {
      const std::string dir = d->path.empty() ? "." : d->path;
      dosfs::EndWithError(WriteErrorOf(e), "flushing", dir, dir, e);
    }
  }
  dirs_.clear();
}

// --- The pair -------------------------------------------------------------------------------

int PairOutputs::Create(const std::string& dataFilesName, std::string& failed) {
  const std::string dataName = dataFilesName + ".vkd";
  // Under the data files lock, which finished an earlier run's commit as it was taken:
  // what that run left is removed (only names of this program's own pattern).
  const dosfs::PairPlace place = dosfs::PlaceOfPair(dataFilesName);
  if (place.error == 0) {
    dosfs::RemoveTemporariesIn(place.dir, [&](std::string_view base) {
      return base == place.dataName || base == place.indexName;
    });
  }
  failed = dataName;
  if (int error = data_.Create(dataName); error != 0) return error;
  failed = dataFilesName + ".vki";
  if (int error = index_.Create(failed); error != 0) {
    data_.Discard();
    return error;
  }
  failed.clear();
  recordName_ = dosfs::RecordNameFor(data_.TargetName());
  return 0;
}

void PairOutputs::Reserve(std::uint32_t screens) {
  const std::uint64_t data =
      std::uint64_t{screens} * (format::kRecordHeaderBytes + 2 * format::kMaxPacked);
  const std::uint64_t index = std::uint64_t{screens} * format::kIndexRecordBytes;
  for (auto [file, bytes] : {std::pair{&data_, data}, std::pair{&index_, index}})
    if (int e = file->Reserve(bytes); e != 0)
      dosfs::EndWithError(WriteErrorOf(e), "writing", file->Name(), file->DiskName(), e);
}

void PairOutputs::WritePending() {
  if (!pending_.empty()) data_.file().Write(pending_.data(), pending_.size());
  pending_.clear();
}

void PairOutputs::Append(std::uint32_t id, std::span<const std::uint8_t> record) {
  auto indexRecord = format::EncodeIndexRecord({id, static_cast<std::uint32_t>(dataSize_)});
  records_.insert(records_.end(), indexRecord.begin(), indexRecord.end());
  if (pending_.size() + record.size() > kDataBuffer) WritePending();
  pending_.insert(pending_.end(), record.begin(), record.end());
  dataSize_ += record.size();
}

void PairOutputs::Commit(ScreenBatch& batch, const std::function<void()>& onSorting) {
  WritePending();
  if (onSorting) onSorting();
  const std::uint32_t count = Count();
  if (count > 0) SortIndexRecords(records_, 1, count);
  if (!records_.empty()) index_.file().Write(records_.data(), records_.size());
  data_.TruncateTo(dataSize_);
  index_.TruncateTo(records_.size());
  // 1. Every screen the new pair names is flushed already (each batch), and so is every
  //    directory that holds one: their stamps are durable before anything names them.
  batch.SyncDirectories();
  // 2. Both temporaries flushed, and their names with their directory.
  data_.Finish();
  index_.Finish();
  auto fail = [](int e, const char* what, const dosfs::NewFile& f) {
    dosfs::EndWithError(WriteErrorOf(e), what, f.Name(), f.DiskName(), e);
  };
  if (int e = data_.SyncDirectory(); e != 0) fail(e, "flushing", data_);
  const bool twoDirs = index_.RealDir() != data_.RealDir();
  if (twoDirs)
    if (int e = index_.SyncDirectory(); e != 0) fail(e, "flushing", index_);
  // 3. The record that names both, durable: from here a crash is rolled forward.
  if (int e = dosfs::WritePairRecord(data_, index_, recordName_); e != 0) fail(e, "writing", data_);
  // 4. The renames, data file first; a failed second one puts the old data file back.
  dosfs::PairRenames renames = dosfs::RenamePair(data_, index_);
  if (renames.error != 0) {
    dosfs::RemovePairRecord(data_, recordName_);
    fail(renames.error, renames.flushing ? "flushing" : "renaming",
         renames.failedSecond && !renames.flushing ? index_ : data_);
  }
  // 5. The renames durable; then the record goes. Both are in place when this flush fails:
  //    the record goes too, as a crash now leaves old/old or new/new either way.
  int e = data_.SyncDirectory();
  if (e == 0 && twoDirs) e = index_.SyncDirectory();
  dosfs::RemovePairRecord(data_, recordName_);
  if (e != 0) fail(e, "flushing", data_);
}

void PairOutputs::Discard() {
  data_.Discard();
  index_.Discard();
}

void RemoveScreenTemporaries(const dosfs::DirHandle& dir) {
  dosfs::RemoveTemporaries(dir.fd, [](std::string_view base) {
    if (base.size() < 5) return false;
    std::string_view ext = base.substr(base.size() - 4);
    return ext[0] == '.' && (ext[1] | 0x20) == 'a' && (ext[2] | 0x20) == 'n' &&
           (ext[3] | 0x20) == 's';
  });
}

}  // namespace vk::compiler

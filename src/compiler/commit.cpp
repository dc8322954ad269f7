#include "compiler/commit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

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

void ScreenBatch::Add(Screen&& screen) {
  bytes_ += screen.Size();
  screens_.push_back(std::move(screen));
}

bool ScreenBatch::Holds(const Screen& screen) const {
  for (const Screen& s : screens_)
    if (s.SameFileAs(screen)) return true;
  return false;
}

bool ScreenBatch::Full() const {
  return screens_.size() >= kMaxScreens || bytes_ >= kMaxBytes;
}

void ScreenBatch::Commit(const PassedOver& passedOver) {
  if (screens_.empty()) return;
  std::vector<int> fds;
  for (Screen& s : screens_)
    fds.push_back(s.Replacing() ? s.Replacement().Descriptor() : s.file().Descriptor());
  std::vector<int> errors = dosfs::SyncAll(fds);
  for (std::size_t i = 0; i < screens_.size(); ++i)
    if (errors[i] != 0 && errors[i] != EINVAL)
      screens_[i].Fail(WriteErrorOf(errors[i]), "flushing", errors[i]);
  for (Screen& s : screens_) {
    if (s.Replacing()) PutInPlace(s, passedOver);
    s.file().Close();
  }
  screens_.clear();
  bytes_ = 0;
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

void ScreenBatch::PutInPlace(Screen& s, const PassedOver& passedOver) {
  const int fd = s.file().Descriptor();
  // A writer that reopens the screen for each line holds it open only briefly: a few tries.
  Lease lease = TakeLease(fd, 20);
  auto leave = [&](std::string_view reason) {
    if (lease == Lease::Held) DropLease(fd);
    passedOver(s, reason);
    s.DropReplacement();
  };
  if (lease == Lease::InUse) return leave("kept open by another process");
  if (!s.NameLeadsHere()) return leave("replaced by another file while compiled");
  struct stat now {};
  if (int e = s.StatNow(now); e != 0) s.Fail(dosfs::kAccessDenied, "sizing", e);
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
  touched_.push_back(s.Directory());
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
  std::vector<const dosfs::DirHandle*> done;
  for (const auto& d : touched_) {
    bool seen = false;
    for (const dosfs::DirHandle* x : done) seen = seen || x == d.get();
    if (seen) continue;
    done.push_back(d.get());
    if (int e = dosfs::SyncDirectory(*d); e != 0 && e != EINVAL) {
      const std::string dir = d->path.empty() ? "." : d->path;
      dosfs::EndWithError(WriteErrorOf(e), "flushing", dir, dir, e);
    }
  }
  touched_.clear();
}

}  // namespace vk::compiler

#include "dosfs/replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "dosfs/failures.h"
#include "dosfs/names.h"
#include "dosfs/sys.h"

namespace vk::dosfs {

using sys::DirOf;
using sys::WriteError;

namespace {

[[noreturn]] void Fail(int code, const char* what, const NewFile& file, int err) {
  sys::Fail(code, what, file.Name(), file.DiskName(), sys::Reason(err));
}

}  // namespace

NewFile::~NewFile() {
  Discard();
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
  std::string target = posixPath;
  std::string diskName = posixPath;
  struct stat st {};
  mode_t mode = 0666;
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
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  sys::Temporary temp = sys::MakeTemp(target);
  if (temp.fd < 0) return sys::OpenError(temp.error);
  ::fchmod(temp.fd, mode);
  file_ = File(temp.fd, temp.path, std::move(displayName), diskName);
  tempPath_ = temp.path;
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
  if (int e = sys::Rename(tempPath_, targetPath_); e != 0) return e;
  live_ = false;
  return 0;
}

void NewFile::Commit() {
  Finish();
  if (int e = PutInPlace(); e != 0) Fail(WriteError(e), "renaming", *this, e);
  if (int e = sys::SyncDir(DirOf(targetPath_)); e != 0) Fail(WriteError(e), "flushing", *this, e);
}

void NewFile::Discard() {
  file_ = File();  // closes quietly
  if (live_) ::unlink(tempPath_.c_str());
  live_ = false;
}

NewFileBatch::NewFileBatch(std::string_view dosDir)
    : dosDir_(dosDir), dir_(MapName(dosDir).empty() ? Lookup{".", 0} : Resolve(dosDir)) {}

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
  for (const auto& file : files_) file->Finish();
  for (const auto& file : files_)
    if (int e = file->PutInPlace(); e != 0) Fail(WriteError(e), "renaming", *file, e);
  for (const Dir& dir : dirs)
    if (int e = sys::SyncDir(dir.path); e != 0) Fail(WriteError(e), "flushing", *dir.some, e);
  files_.clear();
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

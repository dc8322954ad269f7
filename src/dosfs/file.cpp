/*
 * Wraps one descriptor of a regular file, owned by one File at a time. Opening goes from lookup to
 * OpenPath and reports a refusal by its return value, while later operations throw through Fail.
 * Read and Write advance pos_, which Position and Eof answer from; ReadAt and WriteAt leave it
 * alone.
 */
#include "dosfs/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dosfs/encoding.h"
#include "dosfs/failures.h"
#include "dosfs/names.h"
#include "dosfs/sys.h"

namespace vk::dosfs {

using sys::ReadError;
using sys::WriteError;

namespace {

void Refuse(Refusal* refused, const std::string& path, std::string reason) {
  if (refused != nullptr) *refused = {FromLocaleMarked(path), std::move(reason)};
}

}  // namespace

// The default for diskName_ is read from path_, already initialized by then, because posixPath has
// been moved from.
File::File(int descriptor, std::string posixPath, std::string displayName, std::string diskName)
    : fd_(descriptor),
      path_(std::move(posixPath)),
      name_(std::move(displayName)),
      diskName_(diskName.empty() ? path_ : std::move(diskName)) {}

// The member initializers set fd_ to -1 first, so the assignment finds nothing to close.
File::File(File&& other) noexcept {
  *this = std::move(other);
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    pos_ = other.pos_;
    path_ = std::move(other.path_);
    name_ = std::move(other.name_);
    diskName_ = std::move(other.diskName_);
    // Without this both objects would close the same descriptor.
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

int File::Open(std::string_view dosName, Mode mode, Refusal* refused) {
  Lookup found = Resolve(dosName);
  // A failed lookup returns before OpenPath, so a file already open here stays open.
  if (found.error != 0) {
    Refuse(refused, found.path, found.error == kFileNotFound ? "not found" : "no such directory");
    return found.error;
  }
  return OpenPath(found.path, mode, std::string(dosName), refused);
}

int File::OpenPath(const std::string& posixPath, Mode mode, std::string displayName,
                   Refusal* refused) {
  // From here on a failure leaves the object closed, though the path and names of the previous
  // file remain.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Non-blocking so that a pipe given as a file never stalls the open.
  sys::Opened opened = sys::Open(posixPath, (mode == Mode::Read ? O_RDONLY : O_RDWR) | O_NONBLOCK);
  // Zeroed because a failed open passes it to RefusalReason before fstat has filled it.
  struct stat st {};
  if (opened.fd < 0) {
    Refuse(refused, posixPath,
           sys::RefusalReason(posixPath, opened.error, st, mode == Mode::ReadWrite));
    return sys::OpenError(opened.error);
  }
  // Asks the descriptor, not the path, so the checks concern the very file that was opened even if
  // the name has changed hands.
  if (::fstat(opened.fd, &st) != 0) {
    Refuse(refused, posixPath, sys::Reason(errno));
    ::close(opened.fd);
    return kAccessDenied;
  }
  if (!S_ISREG(st.st_mode) || (mode == Mode::ReadWrite && sys::ReadOnlyByMode(st))) {
    Refuse(refused, posixPath, sys::RefusalReason(posixPath, 0, st, mode == Mode::ReadWrite));
    ::close(opened.fd);
    return kAccessDenied;
  }
  ::fcntl(opened.fd, F_SETFL, ::fcntl(opened.fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = opened.fd;
  pos_ = 0;
  path_ = posixPath;
  diskName_ = posixPath;
  name_ = std::move(displayName);
  return 0;
}

void File::Fail(int code, const char* what, const std::string& reason) const {
  sys::Fail(code, what, name_, diskName_, reason);
}

// A system error takes precedence; without one, too few bytes is still a failure: 200 of 512 gives
// kReadFault.
void File::CheckRead(int error, std::size_t done, std::size_t count) const {
  if (error != 0) Fail(ReadError(error), "reading", sys::Reason(error));
  if (done != count) Fail(kReadFault, "reading", sys::ShortReadReason(done, count));
}

void File::Read(void* buffer, std::size_t count) {
  sys::Transfer t = sys::Read(fd_, buffer, count, -1);
  // A short read still moves the position by the bytes that came, before CheckRead throws; a
  // system error leaves it unmoved.
  if (t.error == 0) pos_ += t.done;
  CheckRead(t.error, t.done, count);
}

void File::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
  sys::Transfer t = sys::Read(fd_, buffer, count, static_cast<long long>(offset));
  CheckRead(t.error, t.done, count);
}

void File::Write(const void* buffer, std::size_t count) {
  sys::Transfer t = sys::Write(fd_, buffer, count, -1);
  if (t.error != 0) Fail(WriteError(t.error), "writing", sys::Reason(t.error));
  pos_ += count;
}

void File::WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) {
  sys::Transfer t = sys::Write(fd_, buffer, count, static_cast<long long>(offset));
  if (t.error != 0) Fail(WriteError(t.error), "writing", sys::Reason(t.error));
}

std::vector<std::uint8_t> File::ReadAll() {
  // The size is taken once: a file that shrinks before the read ends in kReadFault, and one that
  // grows is read only up to the old size.
  std::uint64_t size = Size();
  std::vector<std::uint8_t> data(size);
  if (size > 0) ReadAt(0, data.data(), data.size());
  return data;
}

std::uint64_t File::Size() {
  struct stat st {};
  if (int e = sys::Fstat(fd_, st); e != 0) Fail(kAccessDenied, "sizing", sys::Reason(e));
  return static_cast<std::uint64_t>(st.st_size);
}

std::uint64_t File::Position() {
  // No seek is made; this only lets a test's injected failure strike here.
  if (int e = sys::Injected(sys::Op::Seek).error; e != 0)
    Fail(kAccessDenied, "positioning", sys::Reason(e));
  return pos_;
}

bool File::Eof() {
  // Fetches the size on each call, so it follows a growing file and can throw as Size does.
  return pos_ >= Size();
}

void File::Sync() {
  if (int e = sys::Sync(fd_); e != 0) Fail(WriteError(e), "flushing", sys::Reason(e));
}

void File::Close() {
  int fd = fd_;
  // Cleared before the close, so that when Fail throws, the destructor does not close the same
  // number again. A second Close does nothing.
  fd_ = -1;
  if (fd >= 0)
    if (int e = sys::Close(fd); e != 0) Fail(WriteError(e), "closing", sys::Reason(e));
}

int File::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

File OpenOrEnd(std::string_view dosName, Mode mode) {
  File file;
  Refusal why;
  if (int error = file.Open(dosName, mode, &why); error != 0) EndRefusedOpen(error, dosName, why);
  return file;
}

IoError RefusedOpen(int error, std::string_view dosName, const Refusal& why) {
  // The refusal names the path in the program's bytes; the report takes it as the disk
  // spells it, marked where it has no spelling.
  return {error, "opening", std::string(dosName), FromLocaleMarked(ToLocale(why.path)), why.reason};
}

void EndRefusedOpen(int error, std::string_view dosName, const Refusal& why) {
  throw RefusedOpen(error, dosName, why);
}

}  // namespace vk::dosfs

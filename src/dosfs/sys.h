#pragma once
// Private to the file layer: the system calls it makes, each counted as one file operation
// and failed on purpose when a test asks; the mapping of errno to DOS error numbers; the
// failure thrown for what a caller does not test; path pieces.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dosfs/failures.h"
#include "dosfs/lock.h"

namespace vk::dosfs::sys {

// The rule for names at the disk (encoding.h).
struct NameRule {
  bool utf8 = false;
  std::array<char32_t, 256> codePage{};
  std::vector<std::pair<char32_t, std::uint8_t>> bytes;  // 0x80-0xFF by character, sorted
};

// The layer's state, one instance for the program.
struct State {
  // Failure injection: the operation numbered failAt (counting from 1) fails.
  struct Failures {
    std::uint64_t operations = 0;
    std::uint64_t failAt = 0;  // 0: none
    FailKind failKind = FailKind::AccessDenied;
    std::function<void()> hook;  // called before each counted operation
  } failures;
  LockWait lockWait;
  NameRule names;
};
State& Current();

// The kinds of counted operation; an injected failure depends on the kind.
enum class Op { Open, Read, Write, Seek, Close, Rename, Sync };

// What an injected failure does to one operation: nothing, an errno to fake, or (for a
// read) half the bytes asked for.
struct Injection {
  int error = 0;
  bool shortRead = false;
};
// Counts one operation and says what to do to it.
Injection Injected(Op op);

struct Opened {
  int fd = -1;
  int error = 0;  // errno when fd is -1
};
Opened Open(const std::string& path, int flags, mode_t mode = 0);
// The same relative to an open directory.
Opened OpenAt(int dirFd, const std::string& name, int flags, mode_t mode = 0);
// Follows links only while they stay beneath dirFd (an absolute link counts as leaving
// it): EXDEV when one leads out, ENOSYS where the kernel cannot tell.
Opened OpenBeneath(int dirFd, const std::string& path, int flags);

// Bytes moved by a read or a write; error is the errno that stopped it (0 when it ran to
// the end; a read then may still have come up short at the end of the file).
struct Transfer {
  std::size_t done = 0;
  int error = 0;
};
// At offset, or at the file position when offset is negative.
Transfer Read(int fd, void* buffer, std::size_t count, long long offset);
Transfer Write(int fd, const void* buffer, std::size_t count, long long offset);

// 0 or the errno.
int Fstat(int fd, struct stat& st);
int Sync(int fd);
int Close(int fd);  // the descriptor goes in any case
int Fchown(int fd, uid_t user, gid_t group);
int Fchmod(int fd, mode_t mode);
// The extended attributes of a file (its POSIX ACL among them) onto the one that replaces
// it, as far as this process may set them; between the owner and the mode. A file that
// has none costs one call.
void CopyAttributes(int from, int to);
void CopyAttributes(const std::string& from, int to);
int Rename(const std::string& from, const std::string& to);
int RenameAt(int dirFd, const std::string& from, const std::string& to);
// Makes a rename in dir durable.
int SyncDir(const std::string& dir);

// Six letters or digits for a temporary's name, fresh for each name: the kernel's random
// bytes, or the clock where none can be had (attempt tells the tries apart); an O_EXCL open
// tells a name already taken, and the next attempt draws again.
std::string RandomSuffix(int attempt);

// A new, empty temporary beside target (same directory, so a rename is atomic).
struct Temporary {
  int fd = -1;
  int error = 0;  // errno when fd is -1
  std::string path;
};
Temporary MakeTemp(const std::string& target);

// A read-only file or directory is one without any write bit: that is how the DOS
// read-only attribute shows here, and it holds for root as well.
bool ReadOnlyByMode(const struct stat& st);

// errno to the DOS error numbers.
int ReadError(int err);
int WriteError(int err);
int OpenError(int err);

// The system's reason for errno err, in English like the rest of the report.
std::string Reason(int err);
// The cause of a refused open of path in words: err is the errno of the open, or 0 when the
// file was opened and refused for what st says it is; forWriting when it was to be written.
std::string RefusalReason(const std::string& path, int err, const struct stat& st, bool forWriting);
// The spelling of name in dir that matches it without regard to case; the smallest such
// spelling when there are several, so the choice does not depend on directory order.
bool FindVariant(const std::string& dir, std::string_view name, std::string& found);
// The reason of a read that came up short.
std::string ShortReadReason(std::size_t done, std::size_t asked);

// Throws IoError for a failed <what> of name, diskName as it is on disk.
[[noreturn]] void Fail(int code, const char* what, const std::string& name,
                       const std::string& diskName, const std::string& reason);

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

std::string Join(const std::string& dir, std::string_view name);
std::string DirOf(const std::string& path);
std::string BaseOf(const std::string& path);

}  // namespace vk::dosfs::sys

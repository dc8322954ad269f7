/*
 * Works out, after an operation was refused, what stands in its way, and returns that as an
 * IoError without throwing. The checks run from the name, through the lookup, to the entry or its
 * directory, and the first that finds a cause ends the search. The DOS number the operation gave
 * decides the cause only when none of them does.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dosfs/encoding.h"
#include "dosfs/io_error.h"
#include "dosfs/names.h"
#include "dosfs/sys.h"

namespace vk::dosfs {
namespace {

// What the entry at path is, when it is not what the intent needs; empty when it is.
std::string Unfit(const std::string& path, const struct stat& st, Intent intent) {
  if (intent == Intent::Search) return S_ISDIR(st.st_mode) ? "" : "not a directory";
  // A link passes for Read and Create, and its target is not examined: with number 2 the report
  // then says "not found".
  if (S_ISLNK(st.st_mode)) return intent == Intent::Lock ? "a symbolic link" : "";
  if (!S_ISREG(st.st_mode)) return sys::RefusalReason(path, 0, st, intent != Intent::Read);
  if (intent == Intent::Read && ::access(path.c_str(), R_OK) != 0) return "no read permission";
  if (intent != Intent::Read && sys::ReadOnlyByMode(st)) return "no write permission";
  return "";
}

}  // namespace

IoError Explain(int dosNumber, std::string operation, std::string_view dosName, Intent intent) {
  IoError e{dosNumber, std::move(operation), std::string(dosName), std::string(dosName), ""};
  if (intent != Intent::Search && !NamesAFile(dosName)) {
    e.diskPath = "\"" + e.name + "\"";  // an empty or blank name shows as one
    e.cause = "no file can have this name";
    return e;
  }
  Lookup found = Resolve(dosName);
  // An empty name, allowed only for Search, resolves to an empty path and stands for the current
  // directory.
  const std::string path = found.path.empty() ? "." : found.path;
  e.diskPath = FromLocaleMarked(path);
  if (found.error == kPathNotFound) {
    e.cause = "no such directory";
    return e;
  }
  struct stat st {};
  const bool there = ::lstat(path.c_str(), &st) == 0;
  if (!there) {
    // A missing entry explains a failed read or search, but is normal for Create and Lock, so for
    // those the directory is examined.
    if (intent == Intent::Read || intent == Intent::Search) {
      e.cause = "not found";
      return e;
    }
    struct stat dir {};
    const std::string dirPath = sys::DirOf(path);
    if (::stat(dirPath.c_str(), &dir) == 0 &&
        (sys::ReadOnlyByMode(dir) || ::access(dirPath.c_str(), W_OK) != 0)) {
      e.cause = "no write permission in its directory";
      return e;
    }
  } else if (std::string unfit = Unfit(path, st, intent); !unfit.empty()) {
    e.cause = unfit;
    return e;
  }
  // Nothing to be seen now: the system's word for the number it gave.
  e.cause = dosNumber == kFileNotFound   ? "not found"
            : dosNumber == kPathNotFound ? "no such directory"
            : dosNumber == kWriteFault   ? "the disk is full"
                                         : "access denied";
  return e;
}

}  // namespace vk::dosfs

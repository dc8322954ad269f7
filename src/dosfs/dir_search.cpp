/*
 * Searches and lists host directories under DOS naming rules, and creates directories. A search
 * widens its mask once into blank-filled 8 and 3 character parts, then widens each directory entry
 * the same way and compares position by position. Start opens the directory and hands over the
 * first match; Next continues from the stored stream and pattern until the entries end or a read
 * fails. Results are DOS error codes, with 0 for success.
 */
#include "dosfs/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "base/upper_case.h"
#include "dosfs/encoding.h"
#include "dosfs/failures.h"
#include "dosfs/names.h"
#include "dosfs/sys.h"

namespace vk::dosfs {

using base::UpperCase;

struct DirSearch::Directory {
  sys::DirPtr dir;
};

namespace {

// A name as DOS holds it: base and extension blank-filled to 8 and 3 characters. False for
// a name DOS could not hold, a blank in it included: DOS pads with blanks, so "TRAIL .ANS"
// would be a second spelling of "TRAIL.ANS" and " .ANS" a name of nothing.
bool WidenDosName(std::string_view name, std::string& base, std::string& ext) {
  std::size_t dot = name.find('.');
  std::string_view b = name.substr(0, dot);
  std::string_view e = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  // The entries "." and ".." have an empty base, so they are refused here and no search returns
  // them.
  if (b.empty() || b.size() > 8 || e.size() > 3) return false;
  for (char c : b)
    if (c == ' ' || ForbiddenInName(c)) return false;
  for (char c : e)
    if (c == ' ' || c == '.' || ForbiddenInName(c)) return false;
  base = std::string(b) + std::string(8 - b.size(), ' ');
  ext = std::string(e) + std::string(3 - e.size(), ' ');
  return true;
}

// One part of a pattern at its width: '*' fills the rest with '?', blanks fill the end.
std::string WidenPatternPart(std::string_view part, std::size_t width) {
  std::string out;
  for (char c : part) {
    if (out.size() == width) break;
    if (c == '*') {
      out.append(width - out.size(), '?');
      break;
    }
    out += c;
  }
  out.append(width - out.size(), ' ');
  return out;
}

// A pattern without a dot gets a blank extension, so "*" matches only names without one, while
// "*.*" matches every name DOS could hold.
void WidenPattern(std::string_view pattern, std::string& base, std::string& ext) {
  std::size_t dot = pattern.find('.');
  base = WidenPatternPart(pattern.substr(0, dot), 8);
  ext = WidenPatternPart(
      dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1), 3);
}

// Both strings must have the same width, as name is indexed by pattern's length. A '?' also
// accepts a padding blank, so "A?" matches "A".
bool SameWidened(const std::string& pattern, const std::string& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != '?' && UpperCase(pattern[i]) != UpperCase(name[i])) return false;
  return true;
}

bool MatchesWidened(std::string_view name, const std::string& base, const std::string& ext) {
  std::string nameBase, nameExt;
  return WidenDosName(name, nameBase, nameExt) && SameWidened(base, nameBase) &&
         SameWidened(ext, nameExt);
}

int DirReadError(int err) {
  return err == EACCES || err == EPERM ? kAccessDenied : kReadFault;
}

}  // namespace

bool MatchesDosPattern(std::string_view name, std::string_view pattern) {
  std::string base, ext;
  WidenPattern(pattern, base, ext);
  return MatchesWidened(name, base, ext);
}

DirSearch::DirSearch() = default;
// Defined here, where Directory is complete, because destroying dir_ needs the full type.
DirSearch::~DirSearch() = default;

int DirSearch::Start(std::string_view mask, std::string& name) {
  // Ends any earlier search first, so after a failed Start, Next reports kNoMoreFiles.
  dir_.reset();

  // The pattern is what follows the last separator, or the drive's colon.
  std::size_t cut = mask.find_last_of("\\/");
  // For "C:*.ANS" the cut is 1: the prefix is "C:" and the pattern "*.ANS".
  if (cut == std::string_view::npos && mask.size() >= 2 && mask[1] == ':') cut = 1;
  std::size_t patternStart = cut == std::string_view::npos ? 0 : cut + 1;
  std::string_view prefix = mask.substr(0, patternStart);
  WidenPattern(mask.substr(patternStart), base_, ext_);

  std::string dir = ".";
  if (!MapName(prefix).empty()) {
    Lookup found = Resolve(prefix);
    if (found.error != 0) return kPathNotFound;
    dir = found.path;
  }
  if (sys::Injected(sys::Op::Open).error != 0) return kAccessDenied;
  sys::DirPtr d(::opendir(dir.c_str()));
  if (!d) return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : kAccessDenied;
  dir_ = std::make_unique<Directory>(Directory{std::move(d)});
  return Next(name);
}

int DirSearch::Next(std::string& name) {
  if (!dir_) return kNoMoreFiles;
  int result = kNoMoreFiles;
  for (;;) {
    sys::Injection fault = sys::Injected(sys::Op::Read);
    if (fault.error != 0 || fault.shortRead) {
      result = fault.error != 0 ? DirReadError(fault.error) : kReadFault;
      break;
    }
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir_->dir.get());
    if (!entry) {
      if (errno != 0) result = DirReadError(errno);
      break;
    }
    // A name with no spelling in the program's code page is one DOS could not hold.
    std::optional<std::string> found = FromLocale(entry->d_name);
    if (found && MatchesWidened(*found, base_, ext_)) {
      // The name goes out in upper case, so it may differ from the spelling on disk.
      name = base::UpperCased(*found);
      return 0;
    }
  }
  // The stream is closed at the end or on a failure, so a read error is reported once and later
  // calls give kNoMoreFiles.
  dir_.reset();
  return result;
}

// Appends to entries without clearing them; on a read error, those already added stay. Names keep
// their disk spelling, with no DOS name check.
int ListDirectory(std::string_view dosDir, std::vector<DirEntry>& entries) {
  std::string dir = ".";
  if (!MapName(dosDir).empty()) {
    Lookup found = Resolve(dosDir);
    if (found.error != 0) return kPathNotFound;
    dir = found.path;
  }
  if (sys::Injected(sys::Op::Open).error != 0) return kAccessDenied;
  sys::DirPtr d(::opendir(dir.c_str()));
  if (!d) return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : kAccessDenied;
  for (;;) {
    sys::Injection fault = sys::Injected(sys::Op::Read);
    if (fault.error != 0 || fault.shortRead)
      return fault.error != 0 ? DirReadError(fault.error) : kReadFault;
    errno = 0;
    const dirent* entry = ::readdir(d.get());
    if (!entry) return errno == 0 ? 0 : DirReadError(errno);
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    struct stat st {};
    DirEntry e{std::string(name), DirEntry::Kind::Other};
    // Flag 0 follows symbolic links, so a link to a directory counts as a directory; an entry that
    // cannot be examined stays Other.
    if (::fstatat(::dirfd(d.get()), entry->d_name, &st, 0) == 0)
      e.kind = S_ISREG(st.st_mode)   ? DirEntry::Kind::File
               : S_ISDIR(st.st_mode) ? DirEntry::Kind::Directory
                                     : DirEntry::Kind::Other;
    entries.push_back(std::move(e));
  }
}

int MakeDirectory(std::string_view dosDir) {
  if (MapName(dosDir).empty()) return 0;  // the current directory
  Lookup found = Resolve(dosDir);
  if (found.error == kPathNotFound) return kPathNotFound;
  struct stat st {};
  // An existing name succeeds only if it is a directory; a file there gives kPathNotFound.
  if (found.error == 0)
    return ::stat(found.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : kPathNotFound;
  if (sys::Injected(sys::Op::Open).error != 0) return kAccessDenied;
  if (::mkdir(found.path.c_str(), 0777) == 0 || errno == EEXIST) return 0;
  return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : kAccessDenied;
}

}  // namespace vk::dosfs

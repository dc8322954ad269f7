/*
 * Turns DOS names into POSIX paths and checks names by their syntax. Resolve maps separators and
 * drive, converts to the locale's encoding, then walks the path one component at a time, so each
 * lookup happens in a directory whose disk spelling is already known.
 */
#include "dosfs/names.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "base/upper_case.h"
#include "dosfs/encoding.h"
#include "dosfs/failures.h"
#include "dosfs/sys.h"

namespace vk::dosfs {
using sys::Join;

std::string MapName(std::string_view dosName) {
  std::string s(dosName);
  if (s.size() >= 2 && s[1] == ':' &&
      ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
    s.erase(0, 2);
    // "C:" alone becomes the current directory rather than an empty name, which Resolve would
    // reject.
    if (s.empty()) s.push_back('.');  // g++ 12 warns falsely (-Wrestrict) on = "."
  }
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

Lookup Resolve(std::string_view dosName) {
  std::string mapped = ToLocale(MapName(dosName));
  if (mapped.empty()) return {"", kFileNotFound};
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= mapped.size()) {
    std::size_t slash = mapped.find('/', start);
    if (slash == std::string::npos) slash = mapped.size();
    // Empty pieces are dropped: "a//b/" gives "a" and "b".
    if (slash > start) parts.push_back(mapped.substr(start, slash - start));
    start = slash + 1;
  }
  std::string current = mapped[0] == '/' ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string candidate = Join(current, part);
    bool last = i + 1 == parts.size();
    struct stat st {};
    if (part == "." || part == ".." || ::lstat(candidate.c_str(), &st) == 0) {
      current = candidate;
      continue;
    }
    // Saved because the lookups below overwrite errno.
    int err = errno;
    std::string variant;
    // The upper-case spelling, when present, is the smallest variant there is: one lstat
    // instead of a directory scan per file ("NAME.ans" asked, "NAME.ANS" on disk).
    std::string upper = base::UpperCased(part);
    if (err == ENOENT && upper != part && ::lstat(Join(current, upper).c_str(), &st) == 0) {
      current = Join(current, upper);
      continue;
    }
    if (err == ENOENT && sys::FindVariant(current, part, variant)) {
      current = Join(current, variant);
      continue;
    }
    // The untried components are appended as given, so a report shows the whole path. With only
    // "FILES" on disk, "files\new\x" gives "FILES/new/x" and kPathNotFound, while "files\new"
    // gives "FILES/new" and kFileNotFound.
    for (std::size_t j = i + 1; j < parts.size(); ++j) candidate = Join(candidate, parts[j]);
    if (err == ENOENT && last) return {candidate, kFileNotFound};
    return {candidate, kPathNotFound};
  }
  return {current, 0};
}

bool NamesAFile(std::string_view dosName) {
  std::size_t cut = dosName.find_last_of("\\/");
  // Without a separator a drive's colon ends the prefix: "C:.vkd" leaves ".vkd", whose base is
  // empty, so it is refused.
  if (cut == std::string_view::npos && dosName.size() >= 2 && dosName[1] == ':') cut = 1;
  std::string_view last = cut == std::string_view::npos ? dosName : dosName.substr(cut + 1);
  std::string_view base = last.substr(0, last.find('.'));
  return base.find_first_not_of(' ') != std::string_view::npos;
}

std::string DirPrefix(std::string_view dosDir) {
  std::string prefix(dosDir);
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\' && prefix.back() != ':')
    prefix += '/';
  return prefix;
}

bool ForbiddenInName(char c) {
  // Where char is signed, bytes from 0x80 up would be negative and count as control codes without
  // this cast.
  auto u = static_cast<unsigned char>(c);
  return u < 32 || u == 127 || c == '\\' || c == ':' || c == '/';
}

}  // namespace vk::dosfs

#pragma once
// DOS names onto POSIX paths: separators and drives, and lookup without regard to case.
#include <string>
#include <string_view>

namespace vk::dosfs {

// The syntactic part of the mapping: '\' and '/' separate; "C:\X" is "/X"; "C:X" is "X"
// in the current directory. No lookup.
std::string MapName(std::string_view dosName);

struct Lookup {
  std::string path;  // POSIX path to use; for a missing last component, its spelling as given
  int error = 0;     // 0, kFileNotFound (last component missing) or kPathNotFound
};
// Each component is taken as spelled when it exists, otherwise matched without regard to
// case, so "MENU.ans" finds "menu.ANS".
Lookup Resolve(std::string_view dosName);

// Whether a file the program makes may have this name: its last part (after the last
// separator, or a drive's colon) has a base (before its first '.') that is neither empty
// nor only blanks. "", "   ", "ANSI\" and ".vkd" may not: they would make a blank or a
// hidden file.
bool NamesAFile(std::string_view dosName);

// A directory as the start of the names in it: a separator added unless it is empty or
// ends in one or in a drive's colon ("ANSI" gives "ANSI/", "C:" stays "C:").
std::string DirPrefix(std::string_view dosDir);

// A byte that would lead a name elsewhere (a separator, a drive colon, a control byte):
// neither the directory search nor a list file takes a name holding one.
bool ForbiddenInName(char c);

}  // namespace vk::dosfs

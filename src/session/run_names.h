#pragma once
// The names of a run: the search mask built from the ANSI path, and the path of each
// entry's ANSI file.
#include <string>
#include <string_view>
#include <vector>

#include "session/file_table.h"

namespace vk::session {

// What every search mask ends in.
inline constexpr std::string_view kAnsiPattern = "*.ANS";

struct Session;

// SearchMask := AnsiPath, '\' unless it is empty or ends in ':', then "*.ANS".
void BuildSearchMask(Session& session);
// The directory prefix of the ANSI files: SearchMask without its "*.ANS".
std::string AnsiDirectoryPrefix(const Session& session);
// The path of an entry's ANSI file: prefix, upper-cased name, ".ans".
std::string AnsiFilePath(const Session& session, const FileEntry& entry);
// The path of each tagged entry's ANSI file, in the order ForEachTagged walks them.
std::vector<std::string> TaggedScreenPaths(const Session& session);

}  // namespace vk::session

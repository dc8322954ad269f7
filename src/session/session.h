#pragma once
// State and helpers shared by the commands: the file table, the names a compilation
// needs, the walk over tagged entries, and the fatal stop.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vk::session {

constexpr int kMaxEntries = 3000;
constexpr int kMaxNameLength = 8;

// One entry of the file table, and one 10-byte record of a list file.
struct FileEntry {
  std::uint8_t length;  // 0 to 8
  char name[kMaxNameLength];
  std::uint8_t tagged;  // 0 not tagged; the program writes 1
};
static_assert(sizeof(FileEntry) == 10);

std::string NameOf(const FileEntry& entry);
// The same name without a copy, valid while the entry is.
std::string_view NameView(const FileEntry& entry);
void SetName(FileEntry& entry, std::string_view name);

// Start values: every entry empty and untagged, counts 0, names empty, mask "*.ANS".
void ResetSharedState();

// Entries 1 to kMaxEntries.
FileEntry& Entry(int index);
int FoundCount();
void SetFoundCount(int count);
int TaggedCount();
void SetTaggedCount(int count);

// The smallest entry number not below index that is in use and tagged; 0 when there is
// none, so no walk goes past the entries in use.
int NextTagged(int index);
// Walks TaggedCount tagged entries in table order with NextTagged, calling visit with each
// entry number; ends early when fewer entries are tagged than counted.
void ForEachTagged(const std::function<void(int)>& visit);

const std::string& DataFilesName();
void SetDataFilesName(std::string name);
const std::string& AnsiPath();
void SetAnsiPath(std::string path);
const std::string& ListFileName();
void SetListFileName(std::string name);
const std::string& SearchMask();
// SearchMask := AnsiPath, '\' unless it is empty or ends in ':', then "*.ANS".
void BuildSearchMask();
// The directory prefix of the ANSI files: SearchMask without its "*.ANS".
std::string AnsiDirectoryPrefix();
// The path of an entry's ANSI file: prefix, upper-cased name, ".ans".
std::string AnsiFilePath(const FileEntry& entry);

// 'a' to 'z' become capitals; every other byte stays.
std::string UpperCased(std::string_view name);

void SetCommandLineMode(bool on);
bool CommandLineMode();

// Clears the screen, shows the message on row 1 in light grey on black and ends the
// program (exit code 0). Never returns.
[[noreturn]] void FatalStop(std::string_view message);

}  // namespace vk::session

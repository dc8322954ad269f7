#include "session/session.h"

#include <cstring>

#include "base/program_end.h"
#include "screen/screen.h"

namespace vk::session {
namespace {

FileEntry fileTable[kMaxEntries];
int foundCount = 0;
int taggedCount = 0;
std::string dataFilesName;
std::string ansiPath;
std::string listFileName;
std::string searchMask = "*.ANS";
bool commandLineMode = false;

constexpr std::string_view kPattern = "*.ANS";

}  // namespace

std::string_view NameView(const FileEntry& entry) {
  return {entry.name, entry.length <= kMaxNameLength ? entry.length : std::size_t{kMaxNameLength}};
}

std::string NameOf(const FileEntry& entry) {
  return std::string(NameView(entry));
}

void SetName(FileEntry& entry, std::string_view name) {
  std::size_t n = name.size() < kMaxNameLength ? name.size() : kMaxNameLength;
  std::memset(entry.name, 0, sizeof entry.name);
  std::memcpy(entry.name, name.data(), n);
  entry.length = static_cast<std::uint8_t>(n);
}

void ResetSharedState() {
  std::memset(fileTable, 0, sizeof fileTable);
  foundCount = taggedCount = 0;
  dataFilesName.clear();
  ansiPath.clear();
  listFileName.clear();
  searchMask = std::string(kPattern);
  commandLineMode = false;
}

FileEntry& Entry(int index) {
  return fileTable[index - 1];
}
int FoundCount() {
  return foundCount;
}
void SetFoundCount(int count) {
  foundCount = count;
}
int TaggedCount() {
  return taggedCount;
}
void SetTaggedCount(int count) {
  taggedCount = count;
}

int NextTagged(int index) {
  int limit = foundCount < kMaxEntries ? foundCount : kMaxEntries;
  for (int e = index < 1 ? 1 : index; e <= limit; ++e)
    if (fileTable[e - 1].tagged != 0) return e;
  return 0;
}

void ForEachTagged(const std::function<void(int)>& visit) {
  int scan = 1;
  for (int n = 0; n < taggedCount; ++n) {
    int e = NextTagged(scan);
    if (e == 0) return;
    scan = e + 1;
    visit(e);
  }
}

const std::string& DataFilesName() {
  return dataFilesName;
}
void SetDataFilesName(std::string name) {
  dataFilesName = std::move(name);
}
const std::string& AnsiPath() {
  return ansiPath;
}
void SetAnsiPath(std::string path) {
  ansiPath = std::move(path);
}
const std::string& ListFileName() {
  return listFileName;
}
void SetListFileName(std::string name) {
  listFileName = std::move(name);
}
const std::string& SearchMask() {
  return searchMask;
}

void BuildSearchMask() {
  searchMask = ansiPath;
  if (!searchMask.empty() && searchMask.back() != ':') searchMask += '\\';
  searchMask += kPattern;
}

std::string AnsiDirectoryPrefix() {
  return searchMask.substr(0, searchMask.size() - kPattern.size());
}

std::string AnsiFilePath(const FileEntry& entry) {
  return AnsiDirectoryPrefix() + UpperCased(NameOf(entry)) + ".ans";
}

std::string UpperCased(std::string_view name) {
  std::string copy(name);
  for (char& c : copy)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return copy;
}

void SetCommandLineMode(bool on) {
  commandLineMode = on;
}
bool CommandLineMode() {
  return commandLineMode;
}

void FatalStop(std::string_view message) {
  screen::TextColor(7);
  screen::TextBackground(0);
  screen::Window(1, 1, screen::kColumns, screen::kRows);
  screen::ClrScr();
  screen::WriteLn(message);
  screen::WriteLn();
  throw ProgramEnd{0, {std::string(message)}, EndStream::Err};
}

}  // namespace vk::session

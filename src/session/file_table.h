#pragma once
// The file table: the screens the Files dialog found or a list file named, with their
// tags, and the walk over the tagged ones.
#include <array>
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

// Entries 1 to kMaxEntries, numbered as the program numbers them; all empty and untagged
// at start.
class FileTable {
 public:
  FileEntry& operator[](int entry) { return entries_[entry - 1]; }
  const FileEntry& operator[](int entry) const { return entries_[entry - 1]; }

 private:
  std::array<FileEntry, kMaxEntries> entries_{};
};

struct Session;

// Of the session's file table: the smallest entry number not below index that is in use
// and tagged; 0 when there is none, so no walk goes past the entries in use.
int NextTagged(const Session& session, int index);
// Walks TaggedCount tagged entries in table order with NextTagged, calling visit with each
// entry number; ends early when fewer entries are tagged than counted.
void ForEachTagged(const Session& session, const std::function<void(int)>& visit);

}  // namespace vk::session

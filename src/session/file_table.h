#pragma once
// The file table: the screens the Files dialog found or a list file named, with their
// tags, and the walk over the tagged ones.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "format/list_record.h"

namespace vk::session {

// The table's entries are the list file's records.
using format::FileEntry;
using format::kMaxEntries;
using format::kMaxNameLength;
using format::NameOf;
using format::NameView;
using format::SetName;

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

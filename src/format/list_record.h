#pragma once
// The list file's record, which is also an entry of the program's file table: a name of up
// to eight bytes behind its length, then the tag. The compiler reads such files and vkview
// makes them, so the layout is written once, here.
#include <cstdint>
#include <string>
#include <string_view>

namespace vk::format {

constexpr int kMaxEntries = 3000;
constexpr int kMaxNameLength = 8;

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

}  // namespace vk::format

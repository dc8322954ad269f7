/*
 * Moves names between strings and the fixed ten-byte entry, cutting them at eight bytes both ways.
 */
#include "format/list_record.h"

#include <cstring>

namespace vk::format {

std::string_view NameView(const FileEntry& entry) {
  // A length byte of 200 gives 8, so the view stays within name.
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

}  // namespace vk::format

#include "session/file_table.h"

#include <cstring>

#include "session/session.h"

namespace vk::session {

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

int NextTagged(const Session& s, int index) {
  int limit = s.FoundCount < kMaxEntries ? s.FoundCount : kMaxEntries;
  for (int e = index < 1 ? 1 : index; e <= limit; ++e)
    if (s.FileTable[e].tagged != 0) return e;
  return 0;
}

void ForEachTagged(const Session& session, const std::function<void(int)>& visit) {
  int scan = 1;
  for (int n = 0; n < session.TaggedCount; ++n) {
    int e = NextTagged(session, scan);
    if (e == 0) return;
    scan = e + 1;
    visit(e);
  }
}

}  // namespace vk::session

/*
 * Steps through the tagged entries in use, in ascending order, bounded by both the found count and
 * the tagged count.
 */
#include "session/file_table.h"

#include "session/session.h"

namespace vk::session {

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
    // Starting past e keeps an entry from being visited twice.
    scan = e + 1;
    visit(e);
  }
}

}  // namespace vk::session

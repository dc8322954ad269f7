/*
 * Derives the search mask from the ANSI path, then builds file paths from that mask, not from the
 * path itself.
 */
#include "session/run_names.h"

#include "session/session.h"

namespace vk::session {

void BuildSearchMask(Session& s) {
  s.SearchMask = s.AnsiPath;
  // "C:" becomes "C:*.ANS"; "ART" becomes "ART\*.ANS".
  if (!s.SearchMask.empty() && s.SearchMask.back() != ':') s.SearchMask += '\\';
  s.SearchMask += kAnsiPattern;
}

std::string AnsiDirectoryPrefix(const Session& session) {
  const std::string& mask = session.SearchMask;
  // Needs a mask that already ends in the pattern, since its length is cut off unchecked.
  return mask.substr(0, mask.size() - kAnsiPattern.size());
}

std::string AnsiFilePath(const Session& session, const FileEntry& entry) {
  return AnsiDirectoryPrefix(session) + UpperCased(NameOf(entry)) + ".ans";
}

std::vector<std::string> TaggedScreenPaths(const Session& session) {
  std::vector<std::string> paths;
  ForEachTagged(session,
                [&](int e) { paths.push_back(AnsiFilePath(session, session.FileTable[e])); });
  return paths;
}

}  // namespace vk::session

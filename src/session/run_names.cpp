#include "session/run_names.h"

#include "session/session.h"

namespace vk::session {

void BuildSearchMask() {
  Session& s = Current();
  s.SearchMask = s.AnsiPath;
  if (!s.SearchMask.empty() && s.SearchMask.back() != ':') s.SearchMask += '\\';
  s.SearchMask += kAnsiPattern;
}

std::string AnsiDirectoryPrefix() {
  const std::string& mask = Current().SearchMask;
  return mask.substr(0, mask.size() - kAnsiPattern.size());
}

std::string AnsiFilePath(const FileEntry& entry) {
  return AnsiDirectoryPrefix() + UpperCased(NameOf(entry)) + ".ans";
}

std::vector<std::string> TaggedScreenPaths() {
  std::vector<std::string> paths;
  ForEachTagged([&](int e) { paths.push_back(AnsiFilePath(Current().FileTable[e])); });
  return paths;
}

}  // namespace vk::session

#pragma once
// A session whose file table holds these screens, all tagged, and the inputs the Compile
// command gives a run of it.
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "session/session.h"

namespace vk::testing_support {

inline void TagAll(session::Session& s, const std::vector<std::string>& names) {
  int n = 0;
  for (const std::string& name : names) {
    session::SetName(s.FileTable[++n], name);
    s.FileTable[n].tagged = 1;
  }
  s.FoundCount = n;
  s.TaggedCount = n;
}

inline compiler::RunInputs Inputs(const session::Session& s) {
  return {s.DataFilesName, session::AnsiDirectoryPrefix(s), s.TaggedCount != 0,
          session::TaggedScreenPaths(s)};
}

}  // namespace vk::testing_support

#pragma once
// What the commands share: the file table and the names of a run, written by the Files
// dialog, the tag screen and the command-line mode and read by the compiler and the List
// command; the walk over the tagged entries; the fatal stop.
#include <string>
#include <string_view>

#include "base/upper_case.h"
#include "session/fatal_stop.h"
#include "session/file_table.h"
#include "session/run_names.h"

namespace vk::session {

// Start values as a member's default: every entry empty and untagged, counts 0, names
// empty, SearchMask "*.ANS". The driver owns the program's one and hands it to the
// commands; a reset is an assignment of {}.
struct Session {
  session::FileTable FileTable;
  // Entries 1 to FoundCount are in use; TaggedCount of them are tagged.
  int FoundCount = 0;
  int TaggedCount = 0;
  std::string DataFilesName;
  std::string AnsiPath;
  std::string ListFileName;
  std::string SearchMask{kAnsiPattern};
  // Started with exactly three parameters.
  bool CommandLineMode = false;
};

// The upper-casing of a name for the run and the Remove command: the one rule of
// base/upper_case.h.
using base::UpperCased;

}  // namespace vk::session

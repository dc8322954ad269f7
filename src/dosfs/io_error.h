#pragma once
// A file operation that failed where its caller does not test it: what the file layer
// knows of it. The layer throws it and never decides what it means; the program's driver
// turns it into the runtime-error end, a tool into a line of its own.
#include <string>

namespace vk::dosfs {

struct IoError {
  int dosNumber = 0;      // the DOS error number (failures.h), the program's exit code
  std::string operation;  // "opening", "reading", "writing", "renaming", ...
  std::string name;       // the file as the program knows it (a DOS name)
  std::string diskPath;   // the file as it is on disk, in the program's bytes
  std::string cause;      // the system's reason, in a few words

  // "<operation> <name> (<diskPath>: <cause>)": where a report says it happened.
  std::string Location() const {
    return operation + " " + name + " (" + diskPath + ": " + cause + ")";
  }
};

}  // namespace vk::dosfs

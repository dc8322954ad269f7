#pragma once
// A file operation that failed: what the file layer knows of it. For an operation its
// caller does not test the layer throws it and never decides what it means; the program's
// driver turns it into the runtime-error end, a tool into a line of its own. For one the
// caller tests (an open, a create, a lock, a search), Explain says what is in the way.
#include <string>
#include <string_view>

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
  // "Runtime error N at <location>.": the report of a program that ends for it.
  std::string Report() const { return Line("Runtime error"); }
  // "Error N at <location>.": the log's line beside a notice or fatal message whose words
  // are fixed ("Fatal Error - Can Not Open List File !!!"), saying what they leave out.
  std::string LogLine() const { return Line("Error"); }

 private:
  // The one shape of both lines.
  std::string Line(std::string_view lead) const {
    return std::string(lead) + " " + std::to_string(dosNumber) + " at " + Location() + ".";
  }
};

// What a tested operation on dosName was to do.
enum class Intent {
  Read,    // open an existing file for reading
  Create,  // make or replace a file
  Lock,    // open or make a lock file
  Search,  // read a directory (dosName names the directory, "" the current one)
};
// The failure of that operation with the DOS error number it gave: the path as the disk
// has it and what is in the way there, found by looking at the disk after the refusal.
IoError Explain(int dosNumber, std::string operation, std::string_view dosName, Intent intent);

}  // namespace vk::dosfs

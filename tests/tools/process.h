#pragma once
// Runs a tool as a child process and collects what it printed.
#include <string>
#include <vector>

namespace vk::tools_test {

struct ProcessResult {
  int exitCode = -1;  // -1 when it did not end normally
  std::string out;
  std::string err;
};

// Runs program with these arguments in the current directory, standard input empty.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args);

}  // namespace vk::tools_test

#pragma once
// Runs the real program as a child process: a directory to run in, no terminal, standard
// input from /dev/null (the headless back-end then reads Esc for every key).
#include <sys/types.h>

#include <string>
#include <vector>

namespace vk::robust {

// The vurnakel binary of this build.
inline const char* ProgramPath() {
  return VK_PROGRAM;
}

struct Outcome {
  int exitCode = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// Starts the program with these parameters in directory cwd; output goes to the two files.
pid_t StartProgram(const std::vector<std::string>& parameters, const std::string& cwd,
                   const std::string& outPath, const std::string& errPath);
// Waits for a started program.
Outcome WaitProgram(pid_t pid, const std::string& outPath, const std::string& errPath);
// The outcome if the program has ended, without waiting.
bool PollProgram(pid_t pid, const std::string& outPath, const std::string& errPath,
                 Outcome& outcome);
// Starts and waits.
Outcome RunProgram(const std::vector<std::string>& parameters, const std::string& cwd);

}  // namespace vk::robust

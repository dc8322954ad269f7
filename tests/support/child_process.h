#pragma once
// Programs of this build run as child processes: in a given directory, standard input from
// /dev/null and no TERM, so never on a terminal whatever the tests run under (the program's
// headless back-end then reads Esc for every key); what they print is collected.
#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace vk::testing_support {

struct ProcessResult {
  int exitCode = -1;  // -1 when ended by a signal
  int signal = 0;     // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
};

// How a starter may leave the child, beyond its arguments; bit n of a mask stands for
// descriptor n. SIGPIPE and SIGXFSZ are at their defaults, as a shell leaves them.
struct StartAs {
  unsigned closed = 0;      // closed
  unsigned readerGone = 0;  // on a pipe whose read end is closed
  rlim_t fileSizeLimit = RLIM_INFINITY;
};

// A started child. Its output goes to unlinked temporary files, so that neither stream can
// fill a pipe and stall it. A child still running when the object goes is killed.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& dir = ".", const StartAs& start = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // True, with the result, once the child has ended; never waits.
  bool Poll(ProcessResult& result);
  ProcessResult Wait();

 private:
  ProcessResult Ended(int status);

  pid_t pid_ = -1;
  bool reaped_ = false;
  int out_ = -1;
  int err_ = -1;
};

// Starts the program and waits for its end.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& dir = ".", const StartAs& start = {});

}  // namespace vk::testing_support

// The real program writing to a log nobody reads any more (a pipe whose reader has gone, as
// when a scheduler's logger dies or the output is cut short by head): its notices and lines
// are lost, never the run. It finishes, says with its status that its lines did not reach
// standard output, and leaves the pair whole and no temporary behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "robustness/output_check.h"
#include "support/child_process.h"
#include "support/support.h"

using namespace vk;
using namespace testing_support;

namespace {

// Runs the program with each closed stream on a pipe whose read end is gone, the other on a
// file; returns how it ended and what reached the file.
struct Ended {
  int exitCode = -1;  // -1 when a signal ended it
  int signal = 0;
  std::string open;
};
Ended RunIntoClosedPipe(bool outClosed, bool errClosed) {
  int pipeFds[2];
  EXPECT_EQ(::pipe(pipeFds), 0);
  ::close(pipeFds[0]);
  char name[] = "/tmp/vurnakel-log-XXXXXX";
  int file = ::mkstemp(name);
  ::unlink(name);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);  // as a shell or a scheduler starts it
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(outClosed ? pipeFds[1] : file, 1);
    ::dup2(errClosed ? pipeFds[1] : file, 2);
    ::execl(VK_VURNAKEL, VK_VURNAKEL, "MENUS", "ansi", "LIST", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  Ended e;
  if (WIFEXITED(status)) e.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  char buffer[4096];
  ssize_t n = ::pread(file, buffer, sizeof buffer, 0);
  if (n > 0) e.open.assign(buffer, static_cast<std::size_t>(n));
  ::close(file);
  return e;
}

TEST(ClosedLog, TheRunFinishesWholeAndItsStatusSaysWhatWasLost) {
  struct Case {
    bool outClosed, errClosed;
    int exitCode;
    const char* open;  // what reached the stream still read
  };
  const Case cases[] = {
      // The missing screen's notice comes mid-run, on standard error.
      {.outClosed = false,
       .errClosed = true,
       .exitCode = 0,
       .open = "2 screens compiled into MENUS.vkd and MENUS.vki; 1 passed over\n"
               "Thanks For Using Vurnakel !!!\n\n"},
      {.outClosed = true,
       .errClosed = false,
       .exitCode = 1,
       .open = "Passed over GONE.ANS (ansi/GONE.ans): not found\n"},
      {.outClosed = true, .errClosed = true, .exitCode = 1, .open = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "out " << (c.outClosed ? "closed" : "read") << ", err "
                                    << (c.errClosed ? "closed" : "read"));
    TempDir dir;
    std::filesystem::create_directory("ansi");
    const Bytes first = ToBytes("\x1b[2J\x1b[1;33mFirst"), last = ToBytes("\x1b[2J\x1b[44mLast");
    WriteBytes("ansi/FIRST.ANS", first);
    WriteBytes("ansi/LAST.ANS", last);
    WriteBytes("LIST", ListFile({"FIRST", "GONE", "LAST"}));
    Ended e = RunIntoClosedPipe(c.outClosed, c.errClosed);
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.exitCode, c.exitCode);
    EXPECT_EQ(e.open, c.open);
    EXPECT_EQ(robust::CheckOutputs(ReadBytes("MENUS.vkd"), ReadBytes("MENUS.vki")), "");
    EXPECT_EQ(robust::CheckAnsiFile(first, ReadBytes("ansi/FIRST.ANS")), robust::AnsiState::Stamped);
    EXPECT_EQ(robust::CheckAnsiFile(last, ReadBytes("ansi/LAST.ANS")), robust::AnsiState::Stamped);
    std::vector<std::string> hidden;
    for (const char* d : {".", "ansi"})
      for (auto& f : std::filesystem::directory_iterator(d))
        if (f.path().filename().string()[0] == '.') hidden.push_back(f.path().string());
    EXPECT_EQ(hidden, std::vector<std::string>{}) << "temporaries left behind";
  }
}

}  // namespace

/*
 * Starts a program with fork and execve, lets it write to temporary files and reads them back once
 * it has ended. Poll and Wait both finish in Ended, which records that the child is reaped; after
 * that neither may be called again, as there is no child left to wait for. The destructor uses the
 * same record to decide whether to kill.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vk::testing_support {
namespace {

// An unlinked file that no other child inherits.
int TemporaryFile() {
  // A writable array, because mkostemp puts the chosen name in place of the X characters.
  char name[] = "/tmp/vurnakel-child-XXXXXX";
  int fd = ::mkostemp(name, O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("mkostemp failed");
  ::unlink(name);
  return fd;
}

// The child wrote through a duplicate of this descriptor, which shares its file offset, so reading
// has to rewind first.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ::lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& dir, const StartAs& start) {
  // Everything the child needs is made here: between fork and exec it only calls
  // async-signal-safe functions.
  std::vector<std::string> strings{program};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into strings, which must not grow or change after this.
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TERM=", 5) != 0) envp.push_back(*e);
  envp.push_back(nullptr);
  out_ = TemporaryFile();
  err_ = TemporaryFile();
  int gone[2] = {-1, -1};
  if (start.readerGone != 0) {
    if (::pipe2(gone, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    ::close(gone[0]);
  }
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(out_);
    ::close(err_);
    if (gone[1] >= 0) ::close(gone[1]);
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    // The directory changes in the child only. A relative program path is therefore looked up from
    // dir. Failures here reach the caller as exit code 127.
    if (in < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{start.fileSizeLimit, start.fileSizeLimit};
    if (start.fileSizeLimit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
      ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out_, 1);
    ::dup2(err_, 2);
    // Done after the dup2 calls above, which would otherwise undo it. With both bits set for a
    // descriptor, it ends up closed.
    for (int fd = 0; fd <= 2; ++fd) {
      if (start.readerGone & (1u << fd)) ::dup2(gone[1], fd);
      if (start.closed & (1u << fd)) ::close(fd);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (gone[1] >= 0) ::close(gone[1]);
}

ChildProcess::~ChildProcess() {
  // A reaped child's pid may already belong to another process, so it must not be signalled.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(out_);
  ::close(err_);
}

bool ChildProcess::Poll(ProcessResult& result) {
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
  // With WNOHANG the call gives 0 while the child runs; an interrupted call also counts as not
  // ended yet.
  if (r != pid_) return false;
  result = Ended(status);
  return true;
}

ProcessResult ChildProcess::Wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  return Ended(status);
}

ProcessResult ChildProcess::Ended(int status) {
  reaped_ = true;
  ProcessResult result;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = ReadAll(out_);
  result.err = ReadAll(err_);
  return result;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& dir, const StartAs& start) {
  return ChildProcess(program, args, dir, start).Wait();
}

}  // namespace vk::testing_support

/*
 * Forks and executes a program and waits for it to end, and only then reads back, whole, the two
 * temporary files that stood as its standard output and standard error.
 */
#include "tools/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

using namespace vk;

namespace vk::tools_test {
namespace {

std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  return text;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args) {
  // Output goes to unlinked temporary files, so neither pipe can fill and stall the child.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (!out || !err) throw std::runtime_error("tmpfile failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(::fileno(out), 1);
    ::dup2(::fileno(err), 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ProcessResult result;
  // A program that cannot be executed shows as 127, from the child's own _exit; one ended by a
  // signal shows as -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ::lseek(::fileno(out), 0, SEEK_SET);
  ::lseek(::fileno(err), 0, SEEK_SET);
  // Parent and child share one file offset, which the child's writes left at the end; without the
  // rewinds above Drain would return nothing.
  result.out = Drain(::fileno(out));
  result.err = Drain(::fileno(err));
  std::fclose(out);
  std::fclose(err);
  return result;
}

}  // namespace vk::tools_test

/*
 * Runs the program under test as a child process whose output goes to two files, read back once it
 * has ended. StartProgram hands out a pid, and WaitProgram or a PollProgram that returns true
 * collects it, once only, given the same two paths. RunProgram does the whole round in a temporary
 * directory.
 */
#include "robustness/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>

using namespace vk;

namespace vk::robust {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

pid_t StartProgram(const std::vector<std::string>& parameters, const std::string& cwd,
                   const std::string& outPath, const std::string& errPath) {
  std::vector<std::string> args{ProgramPath()};
  args.insert(args.end(), parameters.begin(), parameters.end());
  // These pointers lead into the strings of args, which must not change before execv. The closing
  // null marks the end of the list.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The output files are opened before chdir, so relative paths start from the caller's
    // directory, not cwd. The child leaves by _exit so that it does not flush stdio buffers copied
    // from the parent. A failed setup or execv shows up as exit code 127.
    if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::unsetenv("TERM");  // never a terminal, whatever the test runs under
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

namespace {

Outcome Ended(int status, const std::string& outPath, const std::string& errPath) {
  Outcome o;
  // An exit and a death by signal exclude each other, so one of the two fields keeps its default.
  if (WIFEXITED(status)) o.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
  o.out = Slurp(outPath);
  o.err = Slurp(errPath);
  return o;
}

}  // namespace

Outcome WaitProgram(pid_t pid, const std::string& outPath, const std::string& errPath) {
  int status = 0;
  // A signal caught by the caller interrupts the wait without ending the child, so the wait is
  // repeated.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  return Ended(status, outPath, errPath);
}

bool PollProgram(pid_t pid, const std::string& outPath, const std::string& errPath,
                 Outcome& outcome) {
  int status = 0;
  pid_t r = ::waitpid(pid, &status, WNOHANG);
  if (r < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
  // waitpid gives 0 while the child runs. That and an interrupted call both mean asking again
  // later, with outcome untouched.
  if (r != pid) return false;
  outcome = Ended(status, outPath, errPath);
  return true;
}

Outcome RunProgram(const std::vector<std::string>& parameters, const std::string& cwd) {
  char tmpl[] = "/tmp/vurnakel-out-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  std::string dir = tmpl;
  std::string out = dir + "/stdout", err = dir + "/stderr";
  Outcome o = WaitProgram(StartProgram(parameters, cwd, out, err), out, err);
  ::unlink(out.c_str());
  ::unlink(err.c_str());
  ::rmdir(dir.c_str());
  return o;
}

}  // namespace vk::robust

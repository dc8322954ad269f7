#include "screen/headless_backend.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/program_end.h"
#include "screen/end_signals.h"
#include "screen/keys.h"

namespace vk::screen {
namespace {

// A recorded end signal is answered at the next wait, or the next batch of output (every
// few hundred writes), with 128 + signal.
void CheckSignal() {
  if (int sig = TakeEndSignal(); sig != 0) throw SignalEnd(sig);
}

// A descriptor shared with a process that made it non-blocking answers "not yet": wait
// until it is ready (or a signal comes) instead of taking that for its end.
bool NotYet(int fd, short events) {
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd ready = {fd, events, 0};
  ::poll(&ready, 1, -1);
  return true;
}

// Unbuffered, so that the lines keep their order with what main prints at the end.
void WriteLine(int fd, std::string_view line) {
  std::string text(line);
  text += '\n';
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && (errno == EINTR || NotYet(fd, POLLOUT))) continue;
    if (n <= 0) return;  // a closed log must not stop the run
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend(int inputFd, int errorFd, bool handleSignals, int outputFd, TextForLog forLog)
      : in_(inputFd),
        err_(errorFd),
        out_(outputFd),
        handleSignals_(handleSignals),
        forLog_(forLog) {
    if (handleSignals_) InstallEndSignals(false);  // a blocked read ends with EINTR
  }

  void Shutdown() override {
    if (!handleSignals_) return;
    handleSignals_ = false;
    RemoveEndSignals();
  }

  void Present(const ScreenImage&, int, int, bool) override { CheckSignal(); }
  void Changed(const ScreenImage&, int, int, bool) override { CheckSignal(); }

  Keystroke WaitKey() override {
    int ch = NextByte();
    if (ch < 0) return stroke::kEsc;
    if (ch != 0) return {static_cast<std::uint8_t>(ch), 0};
    int scan = NextByte();
    return {0, static_cast<std::uint8_t>(scan < 0 ? 0 : scan)};
  }

  // Input bytes are a script, read one by one as the program asks; none counts as typed
  // ahead, or the discarding before each menu would swallow the script.
  bool PollKey(Keystroke&) override { return false; }

  void Delay(unsigned) override {}

  void Notice(std::string_view line) override {
    WriteLine(err_, forLog_ ? forLog_(line) : std::string(line));
  }
  void Report(std::string_view line) override {
    WriteLine(out_, forLog_ ? forLog_(line) : std::string(line));
  }

 private:
  int NextByte() {
    if (ended_) return -1;
    unsigned char b;
    for (;;) {
      ssize_t n = ::read(in_, &b, 1);
      if (n == 1) return b;
      if (n < 0 && (errno == EINTR || NotYet(in_, POLLIN))) {
        CheckSignal();
        continue;
      }
      ended_ = true;
      return -1;
    }
  }

  int in_;
  int err_;
  int out_;
  bool handleSignals_;
  TextForLog forLog_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend(int inputFd, int errorFd, bool handleSignals,
                                             int outputFd, TextForLog forLog) {
  return std::make_unique<HeadlessBackend>(inputFd, errorFd, handleSignals, outputFd, forLog);
}

}  // namespace vk::screen

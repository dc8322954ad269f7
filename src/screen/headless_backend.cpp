#include "screen/headless_backend.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "base/program_end.h"

namespace vk::screen {
namespace {

// A signal that ends a run only records itself; the next wait, or the next batch of output
// (every few hundred writes), ends the program with 128 + signal, unwinding so that no
// temporary file stays behind. A second signal before that means the program is stuck:
// it leaves at once (the files it replaces are only ever renamed into place whole).
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile std::sig_atomic_t endSignal = 0;

void OnEndSignal(int sig) {
  if (endSignal != 0) ::_exit(128 + endSignal);
  endSignal = sig;
}

void CheckSignal() {
  if (int sig = endSignal; sig != 0) {
    endSignal = 0;
    throw ProgramEnd{
        128 + sig, {"Vurnakel stopped by signal " + std::to_string(sig) + "."}, EndStream::Err};
  }
}

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend(int inputFd, int errorFd, bool handleSignals)
      : in_(inputFd), err_(errorFd), handleSignals_(handleSignals) {
    if (!handleSignals_) return;
    endSignal = 0;
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnEndSignal;  // no SA_RESTART: a blocked read must notice
    for (int i = 0; i < kSignals; ++i) sigaction(kEndSignals[i], &action, &previous_[i]);
  }

  void Shutdown() override {
    if (!handleSignals_) return;
    handleSignals_ = false;
    for (int i = 0; i < kSignals; ++i) sigaction(kEndSignals[i], &previous_[i], nullptr);
  }

  void Present(const ScreenImage&, int, int, bool) override { CheckSignal(); }
  void Changed(const ScreenImage&, int, int, bool) override { CheckSignal(); }

  Keystroke WaitKey() override {
    int ch = NextByte();
    if (ch < 0) return {27, 1};
    if (ch != 0) return {static_cast<std::uint8_t>(ch), 0};
    int scan = NextByte();
    return {0, static_cast<std::uint8_t>(scan < 0 ? 0 : scan)};
  }

  // Input bytes are a script, read one by one as the program asks; none counts as typed
  // ahead, or the discarding before each menu would swallow the script.
  bool PollKey(Keystroke&) override { return false; }

  void Delay(unsigned) override {}

  void Notice(std::string_view line) override {
    std::string text(line);
    text += '\n';
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      ssize_t n = ::write(err_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // a closed log must not stop the run
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

 private:
  int NextByte() {
    if (ended_) return -1;
    unsigned char b;
    for (;;) {
      ssize_t n = ::read(in_, &b, 1);
      if (n == 1) return b;
      if (n < 0 && errno == EINTR) {
        CheckSignal();
        continue;
      }
      ended_ = true;
      return -1;
    }
  }

  static constexpr int kSignals = sizeof kEndSignals / sizeof kEndSignals[0];
  int in_;
  int err_;
  bool handleSignals_;
  struct sigaction previous_[kSignals] = {};
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend(int inputFd, int errorFd, bool handleSignals) {
  return std::make_unique<HeadlessBackend>(inputFd, errorFd, handleSignals);
}

}  // namespace vk::screen

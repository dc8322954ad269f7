#include "screen/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace vk::screen {
namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kEndSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];

struct State {
  // Written by the handlers.
  volatile std::sig_atomic_t endSignal = 0;    // recorded, not yet answered
  volatile std::sig_atomic_t firstSignal = 0;  // the first since installing, kept
  volatile std::sig_atomic_t resized = 0;
  // Read by the handlers; set before they are installed or as one lock-free store.
  int wakeRead = -1;
  int wakeWrite = -1;
  std::atomic<void (*)()> lastWords{nullptr};
  static_assert(std::atomic<void (*)()>::is_always_lock_free);
  // Only the program's own flow touches these.
  bool installed = false;
  bool watchResize = false;
  struct sigaction previous[kEndSignalCount] = {};
  struct sigaction previousWinch = {};
  // SIGHUP as the program was started with it, while it is left ignored after the handlers
  // went; a later install starts from this, not from the ignoring.
  bool hangUpHeld = false;
  struct sigaction hangUpBefore = {};
};
State state;

void WakeUp() {
  if (state.wakeWrite < 0) return;
  char b = 0;
  ssize_t n = ::write(state.wakeWrite, &b, 1);  // a full pipe already wakes
  (void)n;
}

void OnEndSignal(int sig) {
  int savedErrno = errno;
  if (int first = state.firstSignal; first != 0) {
    if (sig == SIGHUP) return;  // the same hang-up once more
    if (void (*words)() = state.lastWords.load()) words();
    ::_exit(128 + first);
  }
  state.firstSignal = sig;
  state.endSignal = sig;
  WakeUp();
  errno = savedErrno;
}

bool Ignored(const struct sigaction& action) {
  return action.sa_handler == SIG_IGN && (action.sa_flags & SA_SIGINFO) == 0;
}

void OnResize(int) {
  int savedErrno = errno;
  state.resized = 1;
  WakeUp();
  errno = savedErrno;
}

}  // namespace

bool InstallEndSignals(bool watchResize) {
  RemoveEndSignals();
  state.endSignal = 0;
  state.firstSignal = 0;
  state.resized = 0;
  int fds[2];
  bool piped = ::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0;
  if (piped) {
    state.wakeRead = fds[0];
    state.wakeWrite = fds[1];
  }
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnEndSignal;  // no SA_RESTART: a blocked read or poll must notice
  for (int i = 0; i < kEndSignalCount; ++i) {
    // A signal ignored by whoever started the program stays ignored: nohup for SIGHUP, a
    // background job of a script for SIGINT and SIGQUIT.
    sigaction(kEndSignals[i], nullptr, &state.previous[i]);
    if (kEndSignals[i] == SIGHUP && state.hangUpHeld) state.previous[i] = state.hangUpBefore;
    if (!Ignored(state.previous[i])) sigaction(kEndSignals[i], &action, nullptr);
  }
  state.hangUpHeld = false;
  state.watchResize = watchResize;
  if (watchResize) {
    action.sa_handler = OnResize;
    sigaction(SIGWINCH, &action, &state.previousWinch);
  }
  state.installed = true;
  return piped;
}

void RemoveEndSignals() {
  if (!state.installed) return;
  state.installed = false;
  // The handlers go when the program is on its way out: a hang-up after them must not end
  // it before its closing lines, nor turn a finished run's status into death by a signal.
  // SIGHUP goes straight from the handler to ignored, with no moment of the default.
  struct sigaction ignore = {};
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  for (int i = 0; i < kEndSignalCount; ++i) {
    const bool hangUp = kEndSignals[i] == SIGHUP;
    if (hangUp && !Ignored(state.previous[i])) {
      state.hangUpHeld = true;
      state.hangUpBefore = state.previous[i];
    }
    sigaction(kEndSignals[i], hangUp ? &ignore : &state.previous[i], nullptr);
  }
  if (state.watchResize) sigaction(SIGWINCH, &state.previousWinch, nullptr);
  state.lastWords.store(nullptr);
  if (state.wakeRead >= 0) {
    ::close(state.wakeRead);
    ::close(state.wakeWrite);
  }
  state.wakeRead = state.wakeWrite = -1;
}

int TakeEndSignal() {
  int sig = state.endSignal;
  state.endSignal = 0;
  return sig;
}

void RecordEndSignal(int sig) {
  if (state.firstSignal == 0) state.firstSignal = sig;
  state.endSignal = sig;
}

ProgramEnd SignalEnd(int sig) {
  return ProgramEnd{
      128 + sig, {"Vurnakel stopped by signal " + std::to_string(sig) + "."}, EndStream::Err};
}

bool TakeResize() {
  if (!state.resized) return false;
  state.resized = 0;
  return true;
}

int WakeFd() {
  return state.wakeRead;
}

void DrainWake() {
  if (state.wakeRead < 0) return;
  char sink[64];
  while (::read(state.wakeRead, sink, sizeof sink) > 0) {
  }
}

void SetLastWords(void (*lastWords)()) {
  state.lastWords.store(lastWords);
}

}  // namespace vk::screen

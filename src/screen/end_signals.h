#pragma once
// The signals that end the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT) and, for a terminal,
// SIGWINCH: caught for the back-ends that wait on standard input, answered by them.
//
// Contract of the handlers: they only record. Each sets a flag of type
// volatile sig_atomic_t and writes one byte to a non-blocking pipe, so that a poll() on
// WakeFd() ends at once; an interrupted read() ends with EINTR (no SA_RESTART). The
// program answers at its next wait or batch of output (TakeEndSignal), by unwinding to
// main, so that no temporary file stays behind. What a handler calls is
// async-signal-safe: write(), _exit() and the last words given to SetLastWords, which
// must keep to such calls themselves (write(), tcsetattr()).
//
// After the first end signal, while the program answers it or unwinds, a hang-up is not
// counted again: closing a terminal sends SIGHUP more than once (the shell forwards one,
// the kernel sends its own), and nobody is there to insist. Any other end signal after
// the first is a person insisting: the handler then says the last words and _exit()s
// with 128 + the first signal, leaving the clean-up undone. Nothing is lost by that:
// files are only ever renamed into place whole; hidden temporaries may stay.
#include "base/program_end.h"

namespace vk::screen {

// Installs the handlers (SIGWINCH too with watchResize) and makes the wake pipe; false
// when the pipe cannot be made (the handlers are in place all the same). An end signal
// found ignored is left so.
bool InstallEndSignals(bool watchResize);
// Puts back what was there before and closes the pipe; safe to call twice. SIGHUP is left
// ignored instead: the program is ending, and a hang-up now would only cut its closing
// lines and report a finished run as killed.
void RemoveEndSignals();

// The end signal recorded and not yet answered, 0 if none; taking it answers it.
int TakeEndSignal();
// As if this signal had come (a terminal found hung up).
void RecordEndSignal(int sig);
// How an end by this signal ends the program: 128 + signal and one line on standard error.
ProgramEnd SignalEnd(int sig);
// Whether the terminal has changed size since the last call.
bool TakeResize();

// Becomes readable when a signal has come; -1 before InstallEndSignals.
int WakeFd();
// Empties the wake pipe (the flags say what happened).
void DrainWake();

// What the handler does just before it ends the program at once (nullptr: nothing).
void SetLastWords(void (*lastWords)());

}  // namespace vk::screen

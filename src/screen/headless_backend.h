#pragma once
// The back-end for runs without a terminal (cron, pipes): each byte of standard input is
// one key code (0 then a scan code for an extended key), end of input reads as Esc for
// ever, delays are skipped, notices go to standard error and reports to standard output.
#include <memory>

#include "screen/screen.h"

namespace vk::screen {

// inputFd: where key bytes come from; notices are written to errorFd, reports to
// outputFd. With handleSignals, SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program as
// ProgramEnd with 128 + signal.
std::unique_ptr<Backend> MakeHeadlessBackend(int inputFd = 0, int errorFd = 2,
                                             bool handleSignals = false, int outputFd = 1);

}  // namespace vk::screen

#pragma once
// The back-end for runs without a terminal (cron, pipes): each byte of standard input is
// one key code (0 then a scan code for an extended key), end of input reads as Esc for
// ever, delays are skipped, notices go to standard error and reports to standard output.
#include <memory>
#include <string>
#include <string_view>

#include "screen/screen.h"

namespace vk::screen {

// The program's text as the log is to hold it (its code page in the locale's encoding).
using TextForLog = std::string (*)(std::string_view text);

// inputFd: where key bytes come from; notices are written to errorFd, reports to
// outputFd, each through forLog when given, else as they are. With handleSignals, SIGINT,
// SIGTERM, SIGHUP and SIGQUIT end the program as ProgramEnd with 128 + signal.
std::unique_ptr<Backend> MakeHeadlessBackend(int inputFd = 0, int errorFd = 2,
                                             bool handleSignals = false, int outputFd = 1,
                                             TextForLog forLog = nullptr);

}  // namespace vk::screen

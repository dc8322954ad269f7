// vurnakel: compiles a board's ANSI menu screens into packed pages and a sorted index.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/info.h"
#include "base/printable.h"
#include "base/program_end.h"
#include "dosfs/encoding.h"
#include "dosfs/screens.h"
#include "driver/driver.h"
#include "screen/cp437.h"
#include "screen/headless_backend.h"
#include "screen/screen.h"
#include "terminal/terminal_backend.h"

using namespace vk;

namespace {

// " (TERM=dumb)" for the message, when TERM is a plain name: it comes from outside and
// goes to the terminal.
std::string TerminalType() {
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == 0) return " (TERM not set)";
  std::string name(type);
  if (name.size() > 40) return "";
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_' &&
        c != '+')
      return "";
  return " (TERM=" + name + ")";
}

// A line of the program's for standard output or standard error: names in the locale's
// encoding, and a control byte a name or a parameter brings along written as \xHH.
std::string LogText(std::string_view line) {
  return base::Printable(dosfs::ToLocale(line), dosfs::Utf8Names());
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned closedAtStart = dosfs::OpenClosedStandardDescriptors();
  std::vector<std::string> parameters(argv + 1, argv + argc);
  // Answered before any terminal is touched: the same text on a terminal and in a pipe.
  if (std::optional<std::string> info = app::InfoText(parameters)) {
    std::fputs(info->c_str(), stdout);
    return std::fflush(stdout) == 0 && (closedAtStart & 2u) == 0 ? 0 : 1;
  }
  // A log whose reader has gone must not end a run half done: its lines are let go, and the
  // status says at the end that standard output was lost. A file over the size limit is a
  // write that failed (runtime error 101), not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  dosfs::MakeRoomForDescriptors();
  // Names inside are code page 437, on disk and on the command line in the locale's encoding.
  if (dosfs::LocaleIsUtf8()) dosfs::UseUtf8Names(screen::kCp437);
  const bool commandLine = driver::IsCommandLineRun(parameters);
  const bool onTerminal = isatty(0) && isatty(1);
  std::unique_ptr<screen::Backend> shown;
  if (onTerminal) {
    shown = terminal::MakeTerminalBackend(commandLine, &LogText);
    // The interactive mode cannot be used blind; a command-line run needs no terminal.
    if (!shown && !commandLine) {
      std::fprintf(stderr,
                   "This terminal%s cannot show Vurnakel; start it in a full-screen terminal.\n",
                   TerminalType().c_str());
      return 1;
    }
  }
  // A command-line run reads no keys from a person at a terminal it does not use: the
  // empty list's notice then reads the end of input, as under cron.
  int keys = commandLine && isatty(0) ? -1 : 0;
  screen::UseBackend(shown ? std::move(shown)
                           : screen::MakeHeadlessBackend(keys, 2, true, 1, &LogText));
  ProgramEnd end;
  try {
    end = driver::RunProgram(parameters);
  } catch (const std::exception& e) {
    end = ProgramEnd{1, {std::string("Internal error: ") + e.what()}, EndStream::Err};
  }
  screen::Shutdown();
  std::FILE* out = end.stream == EndStream::Out ? stdout : stderr;
  for (const std::string& line : end.lines) std::fprintf(out, "%s\n", LogText(line).c_str());
  if (end.blankLineAfter) std::fputc('\n', out);
  // A standard output closed from the start lost every line as surely as a failed one.
  const bool lost = std::fflush(out) != 0 || (out == stdout && (closedAtStart & 2u) != 0);
  if (lost && end.exitCode == 0) return 1;
  return end.exitCode;
}

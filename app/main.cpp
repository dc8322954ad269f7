// vurnakel: compiles a board's ANSI menu screens into packed pages and a sorted index.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/info.h"
#include "base/program_end.h"
#include "driver/driver.h"
#include "screen/headless_backend.h"
#include "screen/screen.h"
#include "terminal/terminal_backend.h"

using namespace vk;

int main(int argc, char** argv) {
  std::vector<std::string> parameters(argv + 1, argv + argc);
  // Answered before any terminal is touched: the same text on a terminal and in a pipe.
  if (std::optional<std::string> info = app::InfoText(parameters)) {
    std::fputs(info->c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::unique_ptr<screen::Backend> shown;
  if (isatty(0) && isatty(1)) shown = terminal::MakeTerminalBackend();
  screen::UseBackend(shown ? std::move(shown) : screen::MakeHeadlessBackend(0, 2, true));
  ProgramEnd end;
  try {
    driver::RunProgram(parameters);
  } catch (const ProgramEnd& e) {
    end = e;
  } catch (const std::exception& e) {
    end = ProgramEnd{1, {std::string("Internal error: ") + e.what()}, EndStream::Err};
  }
  screen::Shutdown();
  std::FILE* out = end.stream == EndStream::Out ? stdout : stderr;
  for (const std::string& line : end.lines) std::fprintf(out, "%s\n", line.c_str());
  if (std::fflush(out) != 0 && end.exitCode == 0) return 1;
  return end.exitCode;
}

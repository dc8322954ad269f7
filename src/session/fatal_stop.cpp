/*
 * Ends the program by throwing ProgramEnd, which carries the message and exit code, once the
 * message is on the page.
 */
#include "session/fatal_stop.h"

#include <string>

#include "base/program_end.h"
#include "screen/screen.h"

namespace vk::session {

void FatalStop(std::string_view message, int exitCode) {
  screen::TextColor(7);
  screen::TextBackground(0);
  screen::Window(1, 1, screen::kColumns, screen::kRows);
  screen::ClrScr();
  screen::WriteLn(message);
  screen::WriteLn();
  throw ProgramEnd{exitCode, {std::string(message)}, EndStream::Err, true};
}

void FatalStop(std::string_view message, const dosfs::IoError& why) {
  // Logged first, because the call below throws and nothing after it runs.
  screen::Notice(why.LogLine());
  FatalStop(message);
}

}  // namespace vk::session

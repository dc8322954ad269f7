#include "driver.h"

#include "ansi.h"
#include "commands.h"
#include "compiler.h"
#include "dosfs.h"
#include "interactive.h"
#include "program_end.h"
#include "screen.h"
#include "screens.h"
#include "shared.h"
#include "windowkit.h"

namespace driver {
namespace {

// A name byte that could lead a path elsewhere; a list record holds a base name, so no dot
// either.
bool IsPathChanging(char c) {
  return c == '.' || dosfs::ForbiddenInName(c);
}

void CheckRecord(const shared::FileEntry& entry, int number) {
  std::string n = std::to_string(number);
  if (entry.length > shared::kMaxNameLength)
    shared::FatalStop("Fatal Error - List File Record " + n + " Has A Name Longer Than 8 !!!");
  for (int i = 0; i < entry.length; ++i)
    if (IsPathChanging(entry.name[i]))
      shared::FatalStop("Fatal Error - List File Record " + n +
                        " Has A Name That Is Not A File Name !!!");
}

void CommandLineRun(const std::vector<std::string>& parameters) {
  shared::SetDataFilesName(parameters[0]);
  shared::SetAnsiPath(parameters[1]);
  shared::SetListFileName(parameters[2]);
  shared::BuildSearchMask();
  ReadListFile();
  compiler::CompileCommand();
  CloseMainWindow();
  Farewell();
}

}  // namespace

void ReadListFile() {
  dosfs::File list;
  if (list.Open(shared::ListFileName(), dosfs::Mode::Read) != 0) shared::FatalStop(kCannotOpenList);
  shared::SetTaggedCount(0);
  shared::SetFoundCount(0);
  int count = 0;
  while (!list.Eof()) {
    if (count == shared::kMaxEntries)
      shared::FatalStop("Fatal Error - List File Holds More Than 3000 Names !!!");
    ++count;
    shared::SetTaggedCount(count);
    shared::SetFoundCount(count);
    shared::FileEntry& entry = shared::Entry(count);
    list.Read(&entry, sizeof entry);
    CheckRecord(entry, count);
  }
  list.Close();
}

void Farewell() {
  screen::Window(1, 1, screen::kColumns, screen::kRows);
  screen::TextBackground(0);
  screen::TextColor(7);
  screen::ClrScr();
  screen::WriteLn(kFarewell);
  screen::WriteLn();
  throw ProgramEnd{0, {kFarewell}, EndStream::Out};
}

void RunProgram(const std::vector<std::string>& parameters) {
  ansi::ResetInterpreter();
  windowkit::ResetWindowKit();
  windowkit::InitSaveStack();
  shared::ResetSharedState();
  ansi::SetClearOnErase(false);
  compiler::SetRunDisplay({});
  shared::SetCommandLineMode(parameters.size() == 3);
  ScreenSetUp();
  if (shared::CommandLineMode()) CommandLineRun(parameters);
  InteractiveMode();
}

}  // namespace driver

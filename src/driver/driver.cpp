#include "driver/driver.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ansi/ansi.h"
#include "base/program_end.h"
#include "compiler/compiler.h"
#include "dosfs/dosfs.h"
#include "driver/commands.h"
#include "driver/interactive.h"
#include "driver/screens.h"
#include "screen/screen.h"
#include "session/session.h"
#include "windowkit/windowkit.h"

namespace vk::driver {
namespace {

// A name byte that could lead a path elsewhere; a list record holds a base name, so no dot
// either.
bool IsPathChanging(char c) {
  return c == '.' || dosfs::ForbiddenInName(c);
}

void CheckRecord(const session::FileEntry& entry, int number) {
  std::string n = std::to_string(number);
  if (entry.length > session::kMaxNameLength)
    session::FatalStop("Fatal Error - List File Record " + n + " Has A Name Longer Than 8 !!!");
  for (int i = 0; i < entry.length; ++i)
    if (IsPathChanging(entry.name[i]))
      session::FatalStop("Fatal Error - List File Record " + n +
                         " Has A Name That Is Not A File Name !!!");
}

// The log's line for the menus started without a terminal (a terminal shows the menus).
std::string InteractiveNotice(std::size_t parameterCount) {
  return "vurnakel: " + std::to_string(parameterCount) +
         (parameterCount == 1 ? " parameter given" : " parameters given") +
         ", not 3: running the menus with keys from standard input";
}

// The parameters in the program's code page, checked before anything is touched: each must
// have a spelling there. A data files name or a list name that no file can have is found
// out where the file is made or opened, as at the menus.
std::vector<std::string> TakeParameters(const std::vector<std::string>& parameters) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    std::optional<std::string> name = dosfs::FromLocale(parameters[i]);
    if (!name)
      session::FatalStop("Fatal Error - Parameter " + std::to_string(i + 1) + " \"" +
                         dosfs::FromLocaleMarked(parameters[i]) +
                         "\" Has No Code Page 437 Spelling !!!");
    names.push_back(std::move(*name));
  }
  return names;
}

ProgramEnd CommandLineRun(session::Session& s, const std::vector<std::string>& parameters) {
  const std::vector<std::string> names = TakeParameters(parameters);
  s.DataFilesName = names[0];
  s.AnsiPath = names[1];
  s.ListFileName = names[2];
  session::BuildSearchMask(s);
  // Held from before anything is read until the pair is in place. Where no lock file can
  // be made, the run finds that it cannot make the data files either.
  compiler::DataFilesLock lock(s.DataFilesName);
  if (lock.Result() == dosfs::LockResult::Busy)
    session::FatalStop(compiler::kDataFilesInUse, dosfs::kLockViolation);
  ReadListFile(s);
  // An empty list touches no file, and its notice waits for a key: a terminal nobody
  // watches must not keep the next scheduled run out meanwhile.
  if (s.TaggedCount == 0) lock.Release();
  CompileCommand(s, &lock);
  CloseMainWindow();
  return Farewell();
}

}  // namespace

void ReadListFile(session::Session& s) {
  // An empty or blank name, or one ending in a separator, is a list that cannot be opened.
  if (!dosfs::NamesAFile(s.ListFileName))
    session::FatalStop(kCannotOpenList, dosfs::Explain(dosfs::kFileNotFound, "opening",
                                                       s.ListFileName, dosfs::Intent::Read));
  dosfs::File list;
  dosfs::Refusal why;
  if (int error = list.Open(s.ListFileName, dosfs::Mode::Read, &why); error != 0)
    session::FatalStop(kCannotOpenList, dosfs::RefusedOpen(error, s.ListFileName, why));
  s.TaggedCount = 0;
  s.FoundCount = 0;
  // One read: the records that can be taken and one more, to tell that there are too many.
  constexpr std::uint64_t kRecord = sizeof(session::FileEntry);
  const std::uint64_t size = list.Size();
  const std::uint64_t wanted = std::min<std::uint64_t>(size, (session::kMaxEntries + 1) * kRecord);
  std::vector<std::uint8_t> bytes(wanted);
  if (wanted > 0) list.ReadAt(0, bytes.data(), bytes.size());
  int count = 0;
  for (std::uint64_t at = 0; at < size; at += kRecord) {
    if (count == session::kMaxEntries)
      session::FatalStop("Fatal Error - List File Holds More Than 3000 Names !!!");
    ++count;
    s.TaggedCount = count;
    s.FoundCount = count;
    session::FileEntry& entry = s.FileTable[count];
    if (at + kRecord > wanted)
      list.ReadAt(at, &entry, kRecord);  // a cut record: the report of a short read
    else
      std::memcpy(&entry, bytes.data() + at, kRecord);
    CheckRecord(entry, count);
  }
  list.Close();
}

ProgramEnd Farewell() {
  screen::Window(1, 1, screen::kColumns, screen::kRows);
  screen::TextBackground(0);
  screen::TextColor(7);
  screen::ClrScr();
  screen::WriteLn(kFarewell);
  screen::WriteLn();
  return ProgramEnd{0, {kFarewell}, EndStream::Out, true};
}

bool IsCommandLineRun(const std::vector<std::string>& parameters) {
  return parameters.size() == 3;
}

ProgramEnd RuntimeError(const dosfs::IoError& error) {
  return ProgramEnd{error.dosNumber, {error.Report()}, EndStream::Err};
}

namespace {

ProgramEnd Run(const std::vector<std::string>& parameters) {
  ansi::ResetInterpreter();
  windowkit::ResetWindowKit();
  windowkit::InitSaveStack();
  // What the commands share, for the whole program.
  auto owned = std::make_unique<session::Session>();
  session::Session& s = *owned;
  ansi::SetClearOnErase(false);
  s.CommandLineMode = IsCommandLineRun(parameters);
  // A cron line with a parameter too many or too few would otherwise run the menus on
  // whatever standard input holds without a word in the log. A person at a terminal sees
  // the menus.
  if (!s.CommandLineMode && !screen::Watched())
    screen::Notice(InteractiveNotice(parameters.size()));
  ScreenSetUp(s.CommandLineMode);
  if (s.CommandLineMode) return CommandLineRun(s, parameters);
  return InteractiveMode(s);
}

}  // namespace

ProgramEnd RunProgram(const std::vector<std::string>& parameters) {
  // A fatal stop and a signal unwind to here, and so does a file operation that failed
  // untested: it becomes the runtime-error end here and only here.
  try {
    return Run(parameters);
  } catch (const ProgramEnd& end) {
    return end;
  } catch (const dosfs::IoError& error) {
    return RuntimeError(error);
  }
}

}  // namespace vk::driver

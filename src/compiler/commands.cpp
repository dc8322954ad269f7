#include "compiler/commands.h"

#include <string>

#include "compiler/compiler.h"
#include "screen/screen.h"
#include "session/session.h"
#include "windowkit/windowkit.h"

namespace vk::compiler {
namespace {

RunDisplay CompileDisplay() {
  RunDisplay d;
  d.onNothingTagged = [] { windowkit::ShowNoFiles("No Files To Compile !!!"); };
  d.onRunStart = [] {
    windowkit::PushScreen();
    windowkit::HideCursor();
  };
  // The page shows no such line; a run nobody watches still gets to know.
  d.onPassedOver = [](std::string_view name, std::string_view diskPath, std::string_view reason) {
    screen::Notice("Passed over " + std::string(name) + " (" + std::string(diskPath) +
                   "): " + std::string(reason));
  };
  d.onCreateFailed = [](std::string_view message) {
    windowkit::PopScreen();
    windowkit::ShowDiskError(message);
  };
  d.onInUse = [](std::string_view message) {
    // An unattended run gives up with an exit code the event can see; the SysOp at the
    // menu may try again.
    if (session::Current().CommandLineMode) session::FatalStop(message, dosfs::kLockViolation);
    windowkit::PopScreen();
    windowkit::ShowDiskError(message);
  };
  d.onSorting = [] {
    windowkit::PopScreen();
    windowkit::OpenWindow(20, 9, 60, 13, "[ FINISH ]");
    screen::GotoXY(3, 3);
    screen::Write("Sorting...Please Wait...");
  };
  d.onRunDone = [] {
    screen::HighVideo();
    screen::GotoXY(3, 3);
    screen::Write("Done....................");
    if (session::Current().CommandLineMode)
      screen::Delay(1000);
    else
      screen::ReadKey();
    windowkit::PopScreen();
  };
  return d;
}

}  // namespace

void CompileCommand() {
  CompilationRun(CompileDisplay());
}

void RemoveCommand() {
  if (session::Current().TaggedCount == 0) {
    windowkit::ShowNoFiles("No Files To Remove !!!");
    return;
  }
  windowkit::OpenWindow(11, 7, 70, 11, "[ REMOVE CODE ]");
  screen::GotoXY(3, 3);
  screen::Write("Remove The Code From All Tagged Ansi Files ? ");
  if (!windowkit::AskYesNo(false)) {
    windowkit::PopScreen();
    windowkit::HideCursor();
    return;
  }
  windowkit::HideCursor();
  // A run stamping these screens meanwhile would undo the removal, or be undone by it.
  // Where no lock file can be made, no run can take the lock either, and none compiles.
  DataFilesLock lock;
  if (lock.Result() == dosfs::LockResult::Busy) {
    windowkit::ShowDiskError(kDataFilesInUse);
    windowkit::PopScreen();
    return;
  }
  screen::GotoXY(3, 3);
  screen::Write(std::string(53, ' '));
  session::ForEachTagged([](int e) {
    screen::GotoXY(3, 3);
    const session::FileEntry& entry = session::Current().FileTable[e];
    screen::Write("Removing Code From: " + session::UpperCased(session::NameOf(entry)) +
                  std::string(8, ' '));
    RemoveStamp(session::AnsiFilePath(entry));
  });
  windowkit::PopScreen();
  windowkit::HideCursor();
}

}  // namespace vk::compiler

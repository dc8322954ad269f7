#include "driver/commands.h"

#include <string>

#include "compiler/compiler.h"
#include "screen/screen.h"
#include "session/session.h"
#include "windowkit/windowkit.h"

namespace vk::driver {
namespace {

// A full page costs a terminal a few milliseconds to draw: a run of thousands of screens
// shows a finished page at most this often.
constexpr std::uint64_t kPageInterval = 16;

constexpr std::string_view kWaitingForRun = "Waiting For Another Run To Finish...";

// What one Compile has shown and counted.
struct Progress {
  bool pageShown = false;
  std::uint64_t pageShownAt = 0;
  std::uint32_t compiled = 0;
  std::uint32_t passedOver = 0;
};

// The finished page of a screen reaches the terminal before its disk work, unless one did
// a moment ago.
void ShowFinishedPage(Progress& progress) {
  std::uint64_t now = screen::Milliseconds();
  if (progress.pageShown && now - progress.pageShownAt < kPageInterval) return;
  screen::Show();
  progress.pageShown = true;
  progress.pageShownAt = now;
}

// "8 screens compiled into MENUS.vkd and MENUS.vki; 2 passed over"
std::string CountLine(const Progress& progress, const std::string& name) {
  return std::to_string(progress.compiled) + (progress.compiled == 1 ? " screen" : " screens") +
         " compiled into " + name + ".vkd and " + name + ".vki; " +
         std::to_string(progress.passedOver) + " passed over";
}

// The page shows no such line; a run nobody watches still gets to know.
void NoticePassedOver(std::string_view name, std::string_view diskPath, std::string_view reason) {
  screen::Notice("Passed over " + std::string(name) + " (" + std::string(diskPath) +
                 "): " + std::string(reason));
}

compiler::RunDisplay CompileDisplay(const session::Session& session, Progress& progress) {
  compiler::RunDisplay d;
  d.onNothingTagged = [] { windowkit::ShowNoFiles("No Files To Compile !!!"); };
  d.onRunStart = [] {
    windowkit::PushScreen();
    windowkit::HideCursor();
  };
  d.onPassedOver = [&progress](std::string_view name, std::string_view diskPath,
                               std::string_view reason) {
    ++progress.passedOver;
    NoticePassedOver(name, diskPath, reason);
  };
  d.onScreenCaptured = [&progress] { ShowFinishedPage(progress); };
  d.onFlushing = [] { screen::Show(); };
  d.onCommitted = [&progress](std::uint32_t screens) { progress.compiled = screens; };
  d.onCreateFailed = [](std::string_view message, const dosfs::IoError& why) {
    windowkit::PopScreen();
    windowkit::ShowDiskError(message, why);
  };
  d.onWaiting = [] {
    // The lock is this program's own: its wait of up to ten seconds says what it waits for.
    screen::GotoXY(1, 1);
    screen::Write(kWaitingForRun);
    screen::Show();
  };
  d.onInUse = [&session](std::string_view message) {
    // An unattended run gives up with an exit code the event can see; the SysOp at the
    // menu may try again.
    if (session.CommandLineMode) session::FatalStop(message, dosfs::kLockViolation);
    windowkit::PopScreen();
    windowkit::ShowDiskError(message);
  };
  d.onSorting = [] {
    windowkit::PopScreen();
    windowkit::OpenWindow(20, 9, 60, 13, "[ FINISH ]");
    screen::GotoXY(3, 3);
    screen::Write("Sorting...Please Wait...");
    screen::Show();
  };
  d.onRunDone = [&session, &progress] {
    screen::HighVideo();
    screen::GotoXY(3, 3);
    screen::Write("Done....................");
    if (session.CommandLineMode) {
      screen::Report(CountLine(progress, session.DataFilesName));
      screen::Delay(1000);
    } else {
      screen::ReadKey();
    }
    windowkit::PopScreen();
  };
  return d;
}

}  // namespace

compiler::RunInputs SessionRunInputs(const session::Session& s) {
  compiler::RunInputs inputs;
  inputs.dataFilesName = s.DataFilesName;
  inputs.anyTagged = s.TaggedCount != 0;
  if (inputs.anyTagged) {
    inputs.ansiPrefix = session::AnsiDirectoryPrefix(s);
    inputs.screens = session::TaggedScreenPaths(s);
  }
  return inputs;
}

void CompileCommand(const session::Session& session, const compiler::DataFilesLock* heldLock) {
  Progress progress;
  compiler::RunInputs inputs = SessionRunInputs(session);
  inputs.heldLock = heldLock;
  compiler::CompilationRun(inputs, CompileDisplay(session, progress));
}

void RemoveCommand(const session::Session& session) {
  if (session.TaggedCount == 0) {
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
  // Where the data files' directory cannot be locked, no run can take the lock either, and
  // none compiles. The board's own lock after it, as a run takes them.
  compiler::DataFilesLock lock(session.DataFilesName);
  const std::string prefix = session::AnsiDirectoryPrefix(session);
  dosfs::ScreenDirectory directory;
  directory.Open(prefix);
  if (lock.Result() == dosfs::LockResult::Busy ||
      (directory.IsOpen() && !lock.Covers(*directory.Handle()) &&
       directory.Lock([] { screen::Delay(1); }) == dosfs::LockResult::Busy)) {
    windowkit::ShowDiskError(compiler::kDataFilesInUse);
    windowkit::PopScreen();
    return;
  }
  screen::GotoXY(3, 3);
  screen::Write(std::string(53, ' '));
  // Opened beneath the directory as the run opens them: a link that leads out of it is
  // passed over, with the run's notice, and the file it names stays as it is.
  session::ForEachTagged(session, [&](int e) {
    screen::GotoXY(3, 3);
    const session::FileEntry& entry = session.FileTable[e];
    screen::Write("Removing Code From: " + session::UpperCased(session::NameOf(entry)) +
                  std::string(8, ' '));
    screen::Show();  // the line names the file before the disk is touched
    const std::string path = session::AnsiFilePath(session, entry);
    const std::string name = path.substr(prefix.size());
    dosfs::Refusal passedOver;
    if (!compiler::RemoveStamp(directory, name, path, passedOver))
      NoticePassedOver(session::UpperCased(name), passedOver.path, passedOver.reason);
  });
  windowkit::PopScreen();
  windowkit::HideCursor();
}

}  // namespace vk::driver

#include <string>
#include <string_view>

#include "dosfs/dosfs.h"
#include "dosfs/lock.h"
#include "screen/screen.h"
#include "selection/selection.h"
#include "session/session.h"
#include "windowkit/windowkit.h"

namespace vk::selection {
namespace {

constexpr int kNameLength = 64;
constexpr int kFieldWidth = 14;
constexpr std::string_view kCannotCreate = "Fatal Error - Can Not Create List File !!!";
constexpr std::string_view kInUse = "Fatal Error - List File In Use By Another Run !!!";

}  // namespace

void ListCommand(session::Session& s) {
  if (s.TaggedCount == 0) {
    windowkit::ShowNoFiles("No Files To Make List !!!");
    return;
  }
  windowkit::OpenWindow(6, 7, 73, 11, "[ TAGGED FILES LIST ]");
  screen::GotoXY(3, 3);
  screen::Write("Enter Full Name Of Tagged Files List To Be Made: ");
  windowkit::ShowCursor();
  std::string name = s.ListFileName;
  const windowkit::EditEnd end =
      windowkit::EditLine(kNameLength, kFieldWidth, windowkit::EditableChars(), name);
  windowkit::HideCursor();
  if (end == windowkit::EditEnd::Esc) {
    windowkit::PopScreen();
    windowkit::HideCursor();
    return;
  }
  s.ListFileName = name;

  screen::GotoXY(3, 3);
  screen::Write(" Making List File For All Tagged Files...Please Wait...        ");
  screen::Show();  // the line is on the terminal before the disk is touched
  auto refuse = [](std::string_view message) {
    windowkit::ShowDiskError(message);
    windowkit::PopScreen();
  };
  // No file has an empty or blank name.
  if (!dosfs::NamesAFile(name)) return refuse(kCannotCreate);
  // The list is replaced whole, so a run reading it never sees half of it; the lock keeps
  // a second session saving the same list from running into this one. Each pause is a
  // wait of the screen, where the back-end answers an end signal.
  dosfs::FileLock lock;
  dosfs::LockResult locked = lock.TakeHidden(name, [] { screen::Delay(1); });
  if (locked == dosfs::LockResult::Busy) return refuse(kInUse);
  // Written beside the old list and put in its place only when complete.
  dosfs::NewFile list;
  if (locked == dosfs::LockResult::Unavailable || list.Create(name) != 0) {
    lock.Release();
    return refuse(kCannotCreate);
  }
  session::ForEachTagged(
      s, [&](int e) { list.file().Write(&s.FileTable[e], sizeof(session::FileEntry)); });
  list.Commit();
  windowkit::PopScreen();
  windowkit::HideCursor();
}

}  // namespace vk::selection

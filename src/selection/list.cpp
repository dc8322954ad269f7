#include <string>

#include "dosfs/dosfs.h"
#include "screen/screen.h"
#include "selection/selection.h"
#include "session/session.h"
#include "windowkit/windowkit.h"

namespace vk::selection {
namespace {

constexpr int kNameLength = 64;
constexpr int kFieldWidth = 14;

}  // namespace

void ListCommand() {
  if (session::Current().TaggedCount == 0) {
    windowkit::ShowNoFiles("No Files To Make List !!!");
    return;
  }
  windowkit::OpenWindow(6, 7, 73, 11, "[ TAGGED FILES LIST ]");
  screen::GotoXY(3, 3);
  screen::Write("Enter Full Name Of Tagged Files List To Be Made: ");
  windowkit::ShowCursor();
  std::string name = session::Current().ListFileName;
  windowkit::EditLine(kNameLength, kFieldWidth, windowkit::EditableChars(), name);
  windowkit::HideCursor();
  if (windowkit::EscapePressed()) {
    windowkit::PopScreen();
    windowkit::HideCursor();
    return;
  }
  session::Current().ListFileName = name;

  screen::GotoXY(3, 3);
  screen::Write(" Making List File For All Tagged Files...Please Wait...        ");
  // Written beside the old list and put in its place only when complete.
  dosfs::NewFile list;
  // No file has an empty name.
  if (name.empty() || list.Create(name) != 0) {
    windowkit::ShowDiskError("Fatal Error - Can Not Create List File !!!");
    windowkit::PopScreen();
    return;
  }
  session::ForEachTagged([&](int e) {
    list.file().Write(&session::Current().FileTable[e], sizeof(session::FileEntry));
  });
  list.Commit();
  windowkit::PopScreen();
  windowkit::HideCursor();
}

}  // namespace vk::selection

/*
 * Turns the main menu bar round in a loop and hands the item chosen to its command; the commands
 * that work on files share the one session, so what one leaves there the next one finds. The loop
 * ends on choice 0, and only then is the window under the bar closed and the farewell given back
 * as the program's end.
 */
#include "driver/interactive.h"

#include <cstdint>

#include "dosfs/dosfs.h"
#include "driver/commands.h"
#include "driver/driver.h"
#include "driver/screens.h"
#include "screen/screen.h"
#include "selection/selection.h"
#include "session/session.h"
#include "windowkit/windowkit.h"

namespace vk::driver {
namespace {

const windowkit::MenuItems kMainMenu = {"Files", "Tag Files", "Compile", "Remove",
                                        "List",  "Help",      "Quit"};
constexpr int kMainMenuCount = 7;
// These are the places in kMainMenu, counted from 1, so a new or moved item means changing the
// list, the count and these numbers together.
constexpr int kFiles = 1, kTagFiles = 2, kCompile = 3, kRemove = 4, kList = 5, kHelp = 6, kQuit = 7;

struct HelpLine {
  int row;  // of the Help window
  const char* text;
};
// Rows 12 and 14 have no entry and so stay blank, which sets the command line on row 13 apart.
constexpr HelpLine kHelpLines[] = {
    {3, "Vurnakel  will  generate  the  two  file  to  be used  with the Vizurare."},
    {4, "The SysOp  Should Let  His  Users DownLoad  Those  Files. We Suggest That"},
    {5, "You - SysOp - Will  Declare  The  Vurnakelization as  an  event. For that"},
    {6, "we made the Vurnakel  run with a  single  command line. The  command line"},
    {7, "should contain the  data files name  to be created, the path for the ansi"},
    {8, "files, and the name of the list file. The list file is simply a file that"},
    {9, "tells the Vurnakel which files to compile. Make  this list file using the"},
    {10, "List option  from  the  Vurnakel after  you have  tagged  the  files  for"},
    {11, "compilation. The  Command line  should be entered in the following order:"},
    {13, "VURNAKEL <data files name> <path to ansi files> <list file name>"},
    {15, "Read the docs for further information."},
};

// Keys typed ahead while a command ran would otherwise be taken by the menu as a choice.
void DiscardWaitingKeys() {
  while (screen::KeyPressed()) screen::ReadKey();
}

}  // namespace

void HelpCommand() {
  windowkit::OpenWindow(1, 2, 77, 18, "[ HELP ]");
  for (const HelpLine& line : kHelpLines) {
    screen::GotoXY(3, line.row);
    screen::Write(line.text);
  }
  screen::ReadKey();
  windowkit::PopScreen();
}

ProgramEnd InteractiveMode(session::Session& session) {
  // A commit that a run was stopped in is finished before the pair is looked at.
  dosfs::FinishInterruptedCommit(session.DataFilesName);
  std::uint8_t mainMenuChoice = 1;  // the bar reopens on the item chosen last
  do {
    // Set again on every turn, so the bar lands in the same place whatever window a command has
    // left behind.
    screen::Window(9, 3, 79, 5);
    DiscardWaitingKeys();
    windowkit::RunMenu(4, kMainMenu, kMainMenuCount, false, false, mainMenuChoice);
    // Quit (7) becomes 0, which matches no case below and ends the loop.
    if (mainMenuChoice == kQuit) mainMenuChoice = 0;
    switch (mainMenuChoice) {
      case kFiles:
        selection::FilesCommand(session);
        break;
      case kTagFiles:
        // DrawMainFrame relies on the whole-page window, so the code that calls it back has to set
        // that first.
        selection::TagFilesCommand(session, DrawMainFrame);
        break;
      case kCompile:
        CompileCommand(session);
        break;
      case kRemove:
        RemoveCommand(session);
        break;
      case kList:
        selection::ListCommand(session);
        break;
      case kHelp:
        HelpCommand();
        break;
    }
  } while (mainMenuChoice != 0);
  // This takes away the window that ScreenSetUp opened, so it may run only once.
  CloseMainWindow();
  return Farewell();
}

}  // namespace vk::driver

/*
 * Draws the fixed surroundings of a run: title page, frame and compiler window. ScreenSetUp goes
 * through them in that order and leaves the compiler window open, so it has to come before the
 * menu and before CloseMainWindow, which pops that window again.
 */
#include "driver/screens.h"

#include <string>

#include "base/program_end.h"
#include "driver/title_image.h"
#include "screen/screen.h"
#include "windowkit/windowkit.h"

namespace vk::driver {
namespace {

// CP437 line characters: the top and the rule under the heading are double lines, the sides and
// the bottom single.
constexpr std::uint8_t kTopLeft = 213, kDoubleHorizontal = 205, kTopRight = 184;
constexpr std::uint8_t kVertical = 179, kShade = 176, kTeeLeft = 198, kTeeRight = 181;
constexpr std::uint8_t kBottomLeft = 192, kHorizontal = 196, kBottomRight = 217;
constexpr std::string_view kProgramLine = " Vurnakel - Fast menus compiler for QuickBBS ";

std::string Run(std::uint8_t ch, int count) {
  return std::string(count, static_cast<char>(ch));
}

std::string Edged(std::uint8_t left, const std::string& middle, std::uint8_t right) {
  return static_cast<char>(left) + middle + static_cast<char>(right);
}

}  // namespace

void DrawMainFrame() {
  screen::TextColor(15);
  screen::TextBackground(0);
  screen::GotoXY(1, 1);
  // 24 rows of exactly 80 characters: each fills its row and the cursor wraps by itself.
  screen::Write(Edged(kTopLeft, Run(kDoubleHorizontal, 78), kTopRight));
  // The inner width must stay 78: 6 shades, the 45 characters of kProgramLine and 27 shades. A
  // change to the text needs a matching change to a shade count, or the rows below shift.
  screen::Write(
      Edged(kVertical, Run(kShade, 6) + std::string(kProgramLine) + Run(kShade, 27), kVertical));
  screen::Write(Edged(kTeeLeft, Run(kDoubleHorizontal, 78), kTeeRight));
  // Twenty rows here, with three above and one below, make the 24.
  for (int row = 4; row <= 23; ++row)
    screen::Write(Edged(kVertical, std::string(78, ' '), kVertical));
  screen::Write(Edged(kBottomLeft, Run(kHorizontal, 78), kBottomRight));
  screen::GotoXY(15, 2);
}

void ScreenSetUp(bool commandLineMode) {
  windowkit::SetDefaultColours();
  windowkit::LoadColourScheme();
  // DrawMainFrame needs this whole-page window, which stays set until OpenWindow below.
  screen::Window(1, 1, screen::kColumns, screen::kRows);
  screen::ClrScr();
  windowkit::HideCursor();
  // The check is made on the very bytes that go onto the page.
  screen::ScreenImage title;
  // A mismatch ends the program with exit code 1 before the image reaches the page.
  if (!CopyTitleScreen(title))
    throw ProgramEnd{1,
                     {"Vurnakel's built-in title page is damaged; install the program again."},
                     EndStream::Err};
  screen::SetVisiblePage(title);
  // Nobody need be there to press a key in a command-line run, so it only pauses.
  if (commandLineMode)
    screen::Delay(1000);
  else
    screen::ReadKey();
  windowkit::ShowCursor();
  screen::TextBackground(0);
  screen::ClrScr();
  windowkit::HideCursor();
  DrawMainFrame();
  windowkit::OpenWindow(7, 2, 76, 6, "[ VURNAKEL ]");
}

void CloseMainWindow() {
  // Pops whatever was opened last, so windows opened since must be closed already.
  windowkit::PopScreen();
}

}  // namespace vk::driver

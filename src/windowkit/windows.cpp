/*
 * Keeps the kit's one state object and draws framed windows over a stack of saved pages.
 * OpenWindow checks its limits, pushes the page, then draws inside, frame, shadow and title; a
 * later PopScreen takes the window away again. The two notices do both halves themselves. Colours
 * come from the same state, which LoadColourScheme can fill from the configuration file.
 */
#include <cstdint>
#include <iterator>

#include "dosfs/dosfs.h"
#include "screen/screen.h"
#include "windowkit/kit_internal.h"
#include "windowkit/windowkit.h"

namespace vk::windowkit {
namespace {

using detail::Require;
using detail::WriteRun;

// Frame and shadow glyphs (code page 437).
constexpr std::uint8_t kTopLeft = 213, kHorizontal = 205, kTopRight = 184, kVertical = 179,
                       kBottomLeft = 212, kBottomRight = 190, kShade = 176;

// The colour block: the last twelve bytes of the first record of "vizurare.cfg".
constexpr const char* kConfigName = "vizurare.cfg";
constexpr std::size_t kConfigRecord = 9246;
constexpr std::size_t kColourBlockOffset = 9234;
// Member pointers tie each byte to its field: record byte 9234 goes to WindowFg, byte 9245 to
// ShadowOn. Reordering this list changes how the file is read.
constexpr std::uint8_t ColourScheme::*kBlockOrder[] = {
    &ColourScheme::WindowFg, &ColourScheme::WindowBg, &ColourScheme::FrameFg,
    &ColourScheme::FrameBg,  &ColourScheme::TitleFg,  &ColourScheme::TitleBg,
    &ColourScheme::ShadowFg, &ColourScheme::ShadowBg, &ColourScheme::SelectFg,
    &ColourScheme::SelectBg, &ColourScheme::HotKeyFg, &ColourScheme::ShadowOn,
};
static_assert(std::size(kBlockOrder) == kConfigRecord - kColourBlockOffset);

detail::State state;

// Writing the page's bottom-right cell in the whole-page window scrolls the page.
bool OnPageClearOfCorner(int x, int y) {
  return x >= 1 && y >= 1 && x <= screen::kColumns && y <= screen::kRows &&
         !(x == screen::kColumns && y == screen::kRows);
}

// The last check guards the title's first column as well as its width: a four-character title on a
// frame from column 1 to 4 fits, yet would start at 5 / 2 - 4 / 2 = 0. With the shadow on, two
// more columns and one more row must fit.
void RequireWindowFits(int x1, int y1, int x2, int y2, std::string_view title) {
  Require(x1 >= 1 && y1 >= 1 && x2 >= x1 + 2 && y2 >= y1 + 2, "window frame too small");
  Require(OnPageClearOfCorner(x2, y2), "window frame off the page");
  if (ShadowOn()) Require(OnPageClearOfCorner(x2 + 2, y2 + 1), "window shadow off the page");
  int width = x2 - x1 + 1;
  int length = static_cast<int>(title.size());
  Require(length <= width && (x1 + x2) / 2 - length / 2 >= 1, "window title wider than frame");
}

}  // namespace

detail::State& detail::Kit() {
  return state;
}

void ResetWindowKit() {
  state = {};
}

void InitSaveStack() {
  // Only the depth is reset; old images stay in their buffers until a push overwrites them.
  state.saveDepth = 0;
}

void PushScreen() {
  Require(state.saveDepth < kSaveBuffers, "more than five pages saved");
  state.savedCursorX = screen::WhereX();
  state.savedCursorY = screen::WhereY();
  ++state.saveDepth;
  state.saveBuffers[state.saveDepth - 1] = screen::VisiblePage();
}

void PopScreen() {
  Require(state.saveDepth > 0, "PopScreen with no page saved");
  screen::SetVisiblePage(state.saveBuffers[state.saveDepth - 1]);
  --state.saveDepth;
  // Rows 1-24 only: the caller's outer window is not restored.
  screen::Window(1, 1, screen::kColumns, screen::kRows - 1);
  // Comes after Window, which puts the cursor at its corner. After pushes at (5, 5) and then (9,
  // 9), both pops end at (9, 9), since the inner push replaced the position.
  screen::GotoXY(state.savedCursorX, state.savedCursorY);
}

int SaveDepth() {
  return state.saveDepth;
}

void SetDefaultColours() {
  state.colours = kDefaultColours;
}

void LoadColourScheme() {
  dosfs::File file;
  if (file.Open(kConfigName, dosfs::Mode::Read) != 0) return;
  // A block is defined only for a whole record; a shorter file changes nothing.
  if (file.Size() >= kConfigRecord) {
    std::array<std::uint8_t, kConfigRecord> record;
    file.Read(record.data(), record.size());
    for (std::size_t i = 0; i < std::size(kBlockOrder); ++i)
      state.colours.*kBlockOrder[i] = record[kColourBlockOffset + i];
  }
  file.Close();
}

const ColourScheme& Colours() {
  return state.colours;
}
void SetColours(const ColourScheme& scheme) {
  state.colours = scheme;
}
bool ShadowOn() {
  return state.colours.ShadowOn != 0;
}

void UseWindowColours() {
  screen::TextColor(state.colours.WindowFg);
  screen::TextBackground(state.colours.WindowBg);
}

void UseSelectColours() {
  screen::TextColor(state.colours.SelectFg);
  screen::TextBackground(state.colours.SelectBg);
}

void OpenWindow(int x1, int y1, int x2, int y2, std::string_view title) {
  RequireWindowFits(x1, y1, x2, y2, title);
  PushScreen();

  // ClrScr clears the current window, so a window one cell smaller on each side keeps the clearing
  // inside the frame. The smallest frame leaves a single cell here.
  screen::Window(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
  UseWindowColours();
  screen::ClrScr();

  // From here to the title, coordinates are those of the page.
  screen::Window(1, 1, screen::kColumns, screen::kRows);
  screen::TextColor(state.colours.FrameFg);
  screen::TextBackground(state.colours.FrameBg);
  int inner = x2 - x1 - 1;
  screen::GotoXY(x1, y1);
  screen::Write(kTopLeft);
  WriteRun(kHorizontal, inner);
  screen::Write(kTopRight);
  for (int y = y1 + 1; y <= y2 - 1; ++y) {
    screen::GotoXY(x1, y);
    screen::Write(kVertical);
    screen::GotoXY(x2, y);
    screen::Write(kVertical);
  }
  screen::GotoXY(x1, y2);
  screen::Write(kBottomLeft);
  WriteRun(kHorizontal, inner);
  screen::Write(kBottomRight);

  if (ShadowOn()) {
    screen::TextBackground(state.colours.ShadowBg);
    screen::TextColor(state.colours.ShadowFg);
    // The shadow is shifted two columns right and one row down. For a frame (20, 9) to (60, 13) it
    // covers columns 61-62 of rows 10-13, then columns 22-62 of row 14.
    for (int y = y1 + 1; y <= y2; ++y) {
      screen::GotoXY(x2 + 1, y);
      WriteRun(kShade, 2);
    }
    for (int x = x1 + 2; x <= x2 + 2; ++x) {
      screen::GotoXY(x, y2 + 1);
      screen::Write(kShade);
    }
  }

  // Written after the frame because it overwrites the top edge: 12 characters on columns 20 to 60
  // start at 40 - 6 = 34.
  screen::GotoXY((x1 + x2) / 2 - static_cast<int>(title.size()) / 2, y1);
  screen::TextColor(state.colours.TitleFg);
  screen::TextBackground(state.colours.TitleBg);
  screen::Write(title);

  UseWindowColours();
  // Set last, as the title needs page coordinates. The window includes the frame, so text inside
  // starts at column 2, row 2 or beyond.
  screen::Window(x1, y1, x2, y2);
}

void ShowDiskError(std::string_view message) {
  // The frame grows with the message: 59 characters give x2 = 78 and a shadow ending at column 80.
  // Below 10 characters the frame is narrower than the 14-character title, and OpenWindow throws.
  OpenWindow(16, 11, static_cast<int>(message.size()) + 19, 15, "[ DISK ERROR ]");
  screen::GotoXY(3, 3);
  screen::Write(message);
  // A run nobody watches still gets to know.
  screen::Notice(message);
  screen::Delay(2000);
  PopScreen();
}

void ShowDiskError(std::string_view message, const dosfs::IoError& why) {
  screen::Notice(why.LogLine());
  ShowDiskError(message);
}

void ShowNoFiles(std::string_view text) {
  // Text from window column 3 starts at page column 22, so 37 characters end at 58 with one blank
  // before the frame.
  OpenWindow(20, 9, 60, 13, "[ NO FILES ]");
  screen::GotoXY(3, 3);
  screen::Write(text);
  screen::Notice(text);
  screen::ReadKey();
  PopScreen();
}

}  // namespace vk::windowkit

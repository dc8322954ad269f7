#pragma once
// The window kit: saved pages, framed windows with shadow and title, the colour scheme,
// the menu bar, the line editor and the Yes/No chooser. Everything is drawn through the
// text page of screen.h.
//
// Callers keep the limits below; a breach throws std::logic_error before anything is
// drawn or saved, so the page and the stack stay as they were.
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "dosfs/io_error.h"

namespace vk::windowkit {

// All kit state to its start values: empty save stack, default colours, InsertMode on,
// the normal cursor shape remembered. For test sessions in one process.
void ResetWindowKit();

// ---- Saved pages ----------------------------------------------------------------------

constexpr int kSaveBuffers = 5;

// Empties the stack (once at start-up, before any other call of the kit).
void InitSaveStack();
// Saves the visible page and the cursor position. Limit: at most kSaveBuffers pages held.
void PushScreen();
// Gives back the page saved last, sets the window to rows 1-24 of the whole width and puts
// the cursor at the position read by the last PushScreen. Limit: a page must be held.
void PopScreen();
// Pages held, 0 to kSaveBuffers.
int SaveDepth();

// ---- Colours --------------------------------------------------------------------------

// Twelve settings in the order of the colour block of "vizurare.cfg". Fg values go to
// TextColor and Bg values to TextBackground unchanged.
struct ColourScheme {
  std::uint8_t WindowFg, WindowBg;
  std::uint8_t FrameFg, FrameBg;
  std::uint8_t TitleFg, TitleBg;
  std::uint8_t ShadowFg, ShadowBg;
  std::uint8_t SelectFg, SelectBg;
  std::uint8_t HotKeyFg;
  std::uint8_t ShadowOn;  // 0: windows get no shadow
  bool operator==(const ColourScheme&) const = default;
};

// The built-in colours.
constexpr ColourScheme kDefaultColours{7, 0, 15, 0, 7, 0, 8, 0, 0, 7, 15, 1};

void SetDefaultColours();
// Takes the colour block of "vizurare.cfg" in the current directory. A file that cannot be
// opened, or that is shorter than one 9246-byte record, leaves the scheme as it is.
// Shows nothing.
void LoadColourScheme();
const ColourScheme& Colours();
void SetColours(const ColourScheme& scheme);
bool ShadowOn();

void UseWindowColours();
void UseSelectColours();

// ---- Windows --------------------------------------------------------------------------

// Saves the page, then draws a frame from (x1, y1) to (x2, y2) in page coordinates with
// its inside cleared, a shadow when ShadowOn, and the title centred on the top edge. The
// frame becomes the current window, cursor on its top-left corner, window colours set.
// Limits: x2 >= x1 + 2, y2 >= y1 + 2; frame and shadow on the page, clear of its
// bottom-right cell; title no wider than the frame; a free save buffer.
void OpenWindow(int x1, int y1, int x2, int y2, std::string_view title);

// The "[ DISK ERROR ]" notice: the message for two seconds, then the page as it was.
// The message also goes to the unwatched-run log. Limit: up to 59 characters.
void ShowDiskError(std::string_view message);
// The same for a failure the message names in fixed words: the log gets what failed, the
// path on disk and the cause in a line of its own first (IoError::LogLine).
void ShowDiskError(std::string_view message, const dosfs::IoError& why);

// The "[ NO FILES ]" notice: the text until a key is pressed (the key is discarded). The
// text also goes to the unwatched-run log. Limit: up to 37 characters.
void ShowNoFiles(std::string_view text);

// ---- Menu bar -------------------------------------------------------------------------

constexpr int kMaxMenuItems = 20;
constexpr int kMaxMenuItemLength = 50;
// Entry 1 is element 0. The first character of an item is its hot key.
using MenuItems = std::array<std::string, kMaxMenuItems>;

// Shows items 1 to count as a horizontal bar from window column 3 of row 2 (spacing blank
// columns between items) or as a vertical list from column 3 of row 3, and lets the user
// choose. selection: the item highlighted first; on return the item chosen, 0 for Esc.
// With handOver, Left and Right end a vertical list and queue Esc, that arrow and Enter
// for the bar that runs next. Limits: count 1 to 20, items up to 50 characters.
void RunMenu(int spacing, const MenuItems& items, int count, bool vertical, bool handOver,
             std::uint8_t& selection);

// ---- Line editor and Yes/No -----------------------------------------------------------

using CharSet = std::bitset<256>;
// Characters 32 to 255: what every field of the program accepts.
CharSet EditableChars();

// Ins toggles it; it keeps its value from one EditLine to the next.
bool InsertMode();
void SetInsertMode(bool on);

// The key that ended an edit.
enum class EditEnd { Enter, Esc };

// Edits text in a field of fieldWidth columns at the cursor, scrolling horizontally. The
// text is held to maxLen + 1 characters. On Esc the text is given back as it came.
// Limits: maxLen 0 to 254, text up to 255 characters.
EditEnd EditLine(int maxLen, int fieldWidth, const CharSet& allowed, std::string& text);

// "Yes No" at the cursor, the answer in the selection colours; true for Yes.
bool AskYesNo(bool initial);

// Hides the cursor, remembering the last visible shape.
void HideCursor();
// Gives the cursor the shape HideCursor remembered.
void ShowCursor();

}  // namespace vk::windowkit

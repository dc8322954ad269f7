/*
 * Draws a list of items as a bar or a column in the current window and lets the keyboard choose
 * one. RunMenu redraws through DrawMenu before each key it waits for, then tries the key as a hot
 * key, and after that as the prefix of a scan code. The choice lives in the caller's selection
 * byte, counted from 1 and set to 0 on Esc.
 */
#include <cstdint>

#include "base/upper_case.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "windowkit/kit_internal.h"
#include "windowkit/windowkit.h"

namespace vk::windowkit {
namespace {

using screen::code::kEnter;
using screen::code::kEsc;
// A hot key shared by several items: the menu moves the highlight and waits.
constexpr int kKeepWaiting = 1;

// The hand-over keystrokes, scan code high, character low.
constexpr std::uint16_t kStuffEsc = 0x011B, kStuffLeft = 0x4B00, kStuffRight = 0x4D00,
                        kStuffEnter = 0x1C0D;

// An empty item yields 0, and RunMenu skips the comparison for key 0, so such an item has no hot
// key.
std::uint8_t FirstChar(const std::string& item) {
  return static_cast<std::uint8_t>(item.empty() ? 0 : item[0]);
}

// Items at fixed places in the current window; gaps are left as they are.
void DrawMenu(int spacing, const MenuItems& items, int count, bool vertical,
              std::uint8_t selection) {
  const ColourScheme& c = Colours();
  int x = 3;
  int y = vertical ? 3 : 2;
  for (int i = 1; i <= count; ++i) {
    const std::string& item = items[i - 1];
    screen::GotoXY(x, y);
    if (i == selection) {
      screen::TextColor(c.SelectFg);
      screen::TextBackground(c.SelectBg);
    } else {
      screen::TextColor(c.HotKeyFg);
      screen::TextBackground(c.WindowBg);
    }
    // The test is needed because substr(1) throws on an empty string.
    if (!item.empty()) {
      screen::Write(static_cast<std::uint8_t>(item[0]));
      if (i != selection) screen::TextColor(c.WindowFg);
      screen::Write(std::string_view(item).substr(1));
    }
    if (vertical)
      ++y;
    else
      x += static_cast<int>(item.size()) + spacing;
  }
}

}  // namespace

void RunMenu(int spacing, const MenuItems& items, int count, bool vertical, bool handOver,
             std::uint8_t& selection) {
  detail::Require(count >= 1 && count <= kMaxMenuItems, "menu item count out of range");
  for (int i = 0; i < count; ++i)
    detail::Require(items[i].size() <= kMaxMenuItemLength, "menu item too long");

  const MenuItems menu = items;
  int key;
  do {
    DrawMenu(spacing, menu, count, vertical, selection);
    key = screen::ReadKey();
    key = base::UpperCase(key);

    // The first match wins. If items 1 and 3 both start with S, pressing S highlights 1 however
    // often it is pressed, and Enter is still needed; a hot key no other item shares ends the menu
    // at once.
    for (int i = 1; i <= count; ++i) {
      if (key == 0 || FirstChar(menu[i - 1]) != key) continue;
      selection = static_cast<std::uint8_t>(i);
      DrawMenu(spacing, menu, count, vertical, selection);
      bool shared = false;
      for (int j = 1; j <= count; ++j)
        if (j != i && FirstChar(menu[j - 1]) == key) shared = true;
      // The changed key matches no later item.
      key = shared ? kKeepWaiting : kEnter;
      break;
    }

    if (key == 0) {
      int code = screen::ReadKey();
      if (vertical) {
        // This list must end by itself first: key is still 0, so the loop goes round and reads the
        // queued Esc, leaving the arrow and Enter for the next reader.
        if (handOver && code == screen::scan::kLeft)
          screen::StuffKeys(kStuffEsc, kStuffLeft, kStuffEnter);
        if (handOver && code == screen::scan::kRight)
          screen::StuffKeys(kStuffEsc, kStuffRight, kStuffEnter);
        // With 5 items, Up from 1 gives 0, which the wrap below turns into 5; Down from 5 gives 6,
        // which becomes 1.
        if (code == screen::scan::kUp) --selection;
        if (code == screen::scan::kDown) ++selection;
      } else {
        if (code == screen::scan::kLeft) --selection;
        if (code == screen::scan::kRight) ++selection;
        if (code == screen::scan::kDown) key = kEnter;
      }
      // Byte arithmetic: a step down from 0 lands above count, and so on item 1.
      if (selection == 0)
        selection = static_cast<std::uint8_t>(count);
      else if (selection > count)
        selection = 1;
    }
  } while (key != kEnter && key != kEsc);
  if (key == kEsc) selection = 0;
}

}  // namespace vk::windowkit

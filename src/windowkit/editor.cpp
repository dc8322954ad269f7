/*
 * Reads a line of text or a Yes/No answer from the keyboard, redrawing at the caller's cursor
 * position before each keystroke. In both loops a key of 0 announces an extended key, whose scan
 * code takes a second read. Insert mode and the saved cursor shape live in Kit(), so a toggle made
 * in one field holds in the next.
 */
#include <algorithm>
#include <cstdint>

#include "screen/keys.h"
#include "screen/screen.h"
#include "windowkit/kit_internal.h"
#include "windowkit/windowkit.h"

namespace vk::windowkit {
namespace {

using screen::code::kBackspace;
using screen::code::kEnter;
using screen::code::kEsc;
constexpr std::size_t kMaxText = 255;

}  // namespace

// Leaving out the codes below 32 keeps Enter and Esc from being added to the text as they end
// EditLine.
CharSet EditableChars() {
  CharSet set;
  for (int c = 32; c <= 255; ++c) set.set(c);
  return set;
}

bool InsertMode() {
  return detail::Kit().insertMode;
}
void SetInsertMode(bool on) {
  detail::Kit().insertMode = on;
}

void HideCursor() {
  std::uint16_t shape = screen::GetCursorShape();
  // A second hide in a row would otherwise save the hidden shape, and ShowCursor() could not bring
  // the visible one back.
  if (shape != screen::kHiddenCursor) detail::Kit().savedCursorShape = shape;
  screen::SetCursorShape(screen::kHiddenCursor);
}

void ShowCursor() {
  screen::SetCursorShape(detail::Kit().savedCursorShape);
}

EditEnd EditLine(int maxLen, int fieldWidth, const CharSet& allowed, std::string& text) {
  detail::Require(maxLen >= 0 && maxLen <= 254, "EditLine maxLen out of range");
  detail::Require(fieldWidth >= 0, "EditLine fieldWidth negative");
  detail::Require(text.size() <= kMaxText, "EditLine text longer than 255");

  const int startX = screen::WhereX();
  const int startY = screen::WhereY();
  detail::WriteRun(' ', fieldWidth);

  const std::string original = text;
  // Typing can fill maxLen + 1 characters: nine for a maxLen of 8, and kMaxText for the highest,
  // 254.
  const std::size_t limit = static_cast<std::size_t>(maxLen) + 1;
  auto length = [&] { return static_cast<int>(text.size()); };
  // 1-based: the character under the cursor, and the one in the field's first column.
  int cursor = length() + 1;
  // The cursor may stand one column past the field: 12 characters in a field of 10 give cursor 13
  // and first 3, showing characters 3 to 12.
  int first = std::max(cursor - fieldWidth, 1);

  int key;
  do {
    HideCursor();
    screen::GotoXY(startX, startY);
    screen::Write(std::string_view(text).substr(first - 1, fieldWidth));
    // Wipes the character left over from the previous drawing when a deletion has shortened the
    // text.
    screen::Write(' ');
    screen::GotoXY(startX + cursor - first, startY);
    ShowCursor();

    key = screen::ReadKey();
    if (key == 0) {
      // The scan code stays out of key, so none can end the loop by equalling Enter or Esc.
      switch (screen::ReadKey()) {
        case screen::scan::kHome:
          cursor = first = 1;
          break;
        case screen::scan::kEnd:
          cursor = length() + 1;
          first = std::max(cursor - fieldWidth, 1);
          break;
        case screen::scan::kLeft:
          cursor = std::max(cursor - 1, 1);
          break;
        case screen::scan::kRight:
          cursor = std::min(cursor + 1, length() + 1);
          break;
        case screen::scan::kIns:
          SetInsertMode(!InsertMode());
          break;
        case screen::scan::kDel:
          if (cursor <= length()) text.erase(cursor - 1, 1);
          break;
        default:
          break;
      }
    } else if (key == kBackspace) {
      if (cursor > 1) text.erase(cursor - 2, 1);
      cursor = std::max(cursor - 1, 1);
      // While scrolled, the cursor keeps its column and the text moves right.
      --first;
    } else if (allowed.test(static_cast<std::size_t>(key))) {
      char ch = static_cast<char>(key);
      if (cursor == length() + 1)
        text.push_back(ch);
      else if (InsertMode())
        text.insert(text.begin() + (cursor - 1), ch);
      else
        text[cursor - 1] = ch;
      // Inserting into a full text pushes its last character out; at the end, the new character
      // itself is dropped.
      if (text.size() > limit) text.resize(limit);
      cursor = std::min(cursor + 1, length() + 1);
    }

    if (cursor - first > fieldWidth) ++first;
    if (cursor < first) --first;
    if (first < 1) first = 1;
  } while (key != kEnter && key != kEsc);

  if (key == kEsc) text = original;
  screen::GotoXY(startX, startY);
  // However far the field was scrolled, it is left showing the start of the text.
  std::string_view shown = std::string_view(text).substr(0, fieldWidth);
  screen::Write(shown);
  detail::WriteRun(' ', fieldWidth - static_cast<int>(shown.size()));
  return key == kEsc ? EditEnd::Esc : EditEnd::Enter;
}

bool AskYesNo(bool initial) {
  HideCursor();
  const int x = screen::WhereX();
  const int y = screen::WhereY();
  bool yes = initial;
  int key;
  for (;;) {
    screen::GotoXY(x, y);
    if (yes) {
      UseSelectColours();
      screen::Write("Yes");
      UseWindowColours();
      screen::Write(" No");
    } else {
      UseWindowColours();
      screen::Write("Yes ");
      UseSelectColours();
      screen::Write("No");
    }
    key = screen::ReadKey();
    // Esc answers No even while Yes is highlighted; Enter takes the highlighted answer.
    if (key == kEsc) key = 'N';
    if (key == 0) {
      int code = screen::ReadKey();
      if (code == screen::scan::kLeft || code == screen::scan::kRight) yes = !yes;
    }
    if (key == kEnter || key == 'N' || key == 'n' || key == 'Y' || key == 'y') break;
  }
  if (key == 'N' || key == 'n') yes = false;
  if (key == 'Y' || key == 'y') yes = true;
  ShowCursor();
  UseWindowColours();
  return yes;
}

}  // namespace vk::windowkit

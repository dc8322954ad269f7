#include "terminal/key_decoder.h"

#include <curses.h>

#include <vector>

#include "screen/cp437.h"
#include "screen/keys.h"

namespace vk::terminal {
namespace {

using screen::Keystroke;
namespace scan = screen::scan;

using screen::stroke::Extended;
using screen::stroke::Function;
using screen::stroke::kBackspace;
using screen::stroke::kEnter;
using screen::stroke::kEsc;
using screen::stroke::kSpace;
using screen::stroke::kTab;
constexpr Keystroke kNone{0, 0};

// Longer than any sequence a key sends: a runaway is dropped.
constexpr std::size_t kMaxSequence = 16;

// A final byte of a cursor key (ESC [ A, ESC O A, ...).
Keystroke CursorKey(char final) {
  switch (final) {
    case 'A':
      return Extended(scan::kUp);
    case 'B':
      return Extended(scan::kDown);
    case 'C':
      return Extended(scan::kRight);
    case 'D':
      return Extended(scan::kLeft);
    case 'H':
      return Extended(scan::kHome);
    case 'F':
      return Extended(scan::kEnd);
    case 'P':
      return Function(1);
    case 'Q':
      return Function(2);
    case 'R':
      return Function(3);
    case 'S':
      return Function(4);
    default:
      return kNone;
  }
}

// ESC [ n ~
Keystroke TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return Extended(scan::kHome);
    case 2:
      return Extended(scan::kIns);
    case 3:
      return Extended(scan::kDel);
    case 4:
    case 8:
      return Extended(scan::kEnd);
    case 5:
      return Extended(scan::kPgUp);
    case 6:
      return Extended(scan::kPgDn);
    default:
      break;
  }
  if (n >= 11 && n <= 15) return Function(n - 10);
  if (n >= 17 && n <= 21) return Function(n - 11);
  return kNone;
}

bool IsControl(char32_t ch) {
  return ch < 0x20 || ch == 0x7F;
}

}  // namespace

void KeyDecoder::AddChar(char32_t ch) {
  waitedMs_ = 0;
  if (Pending())
    AddToSequence(ch);
  else if (ch == 27)
    sequence_.assign(1, 27);
  else
    AddPlain(ch);
}

void KeyDecoder::AddPlain(char32_t ch) {
  switch (ch) {
    case 0:
      return;  // would read as the lead-in of an extended key
    case 8:
    case 127:
      Emit(kBackspace);
      return;
    case 9:
      Emit(kTab);
      return;
    case 13:
      Emit(kEnter);
      return;
    case 32:
      Emit(kSpace);
      return;
    default:
      break;
  }
  if (ch < 0x80) {
    Emit({static_cast<std::uint8_t>(ch), 0});
    return;
  }
  // A typed non-ASCII character counts as the code page byte with that glyph.
  if (std::uint8_t b = screen::Cp437FromGlyph(ch); b != 0) Emit({b, 0});
}

void KeyDecoder::AddToSequence(char32_t ch) {
  if (sequence_ == "\x1b") {
    if (ch == '[' || ch == 'O') {
      sequence_ += static_cast<char>(ch);
    } else if (ch == 27) {
      Emit(kEsc);  // Esc twice: the first one stood alone; the second may start something
    } else {
      sequence_.clear();  // Alt and a character
    }
    return;
  }
  if (ch >= 0x80 || IsControl(ch)) {
    // Not part of any key's sequence: the sequence so far is dropped, this counts anew.
    sequence_.clear();
    AddChar(ch);
    return;
  }
  char c = static_cast<char>(ch);
  if (sequence_ == "\x1bO") {
    Keystroke key = c == 'M' ? kEnter : CursorKey(c);
    if (key != kNone) Emit(key);
    sequence_.clear();
    return;
  }
  if (sequence_ == "\x1b[[") {  // the Linux console's F1-F5
    if (c >= 'A' && c <= 'E') Emit(Function(c - 'A' + 1));
    sequence_.clear();
    return;
  }
  sequence_ += c;
  if (sequence_ == "\x1b[[") return;
  if (c >= 0x40 && c <= 0x7E) {
    FinishCsi();
    sequence_.clear();
  } else if (sequence_.size() > kMaxSequence) {
    sequence_.clear();
  }
}

void KeyDecoder::FinishCsi() {
  // ESC [ parameters final; only plain digits and ';' belong to a key without modifiers.
  char final = sequence_.back();
  std::vector<int> params{0};
  for (std::size_t i = 2; i + 1 < sequence_.size(); ++i) {
    char c = sequence_[i];
    if (c == ';')
      params.push_back(0);
    else if (c >= '0' && c <= '9')
      params.back() = params.back() * 10 + (c - '0');
    else
      return;  // private marker or intermediate byte: not a key of ours
  }
  if (params.size() > 2 || (params.size() == 2 && params[1] > 1)) return;  // modified key
  Keystroke key = final == '~' ? TildeKey(params[0]) : params[0] <= 1 ? CursorKey(final) : kNone;
  if (key != kNone) Emit(key);
}

void KeyDecoder::AddKeyCode(int code) {
  waitedMs_ = 0;
  if (sequence_ == "\x1b") {
    sequence_.clear();  // Alt and a key
    return;
  }
  sequence_.clear();
  Keystroke key = kNone;
  switch (code) {
    case KEY_UP:
      key = Extended(scan::kUp);
      break;
    case KEY_DOWN:
      key = Extended(scan::kDown);
      break;
    case KEY_LEFT:
      key = Extended(scan::kLeft);
      break;
    case KEY_RIGHT:
      key = Extended(scan::kRight);
      break;
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND:
      key = Extended(scan::kHome);
      break;
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT:
      key = Extended(scan::kEnd);
      break;
    case KEY_PPAGE:
    case KEY_A3:
      key = Extended(scan::kPgUp);
      break;
    case KEY_NPAGE:
    case KEY_C3:
      key = Extended(scan::kPgDn);
      break;
    case KEY_IC:
      key = Extended(scan::kIns);
      break;
    case KEY_DC:
      key = Extended(scan::kDel);
      break;
    case KEY_BACKSPACE:
      key = kBackspace;
      break;
    case KEY_ENTER:
      key = kEnter;
      break;
    default:
      if (code >= KEY_F(1) && code <= KEY_F(10)) key = Function(code - KEY_F(0));
  }
  if (key != kNone) Emit(key);
}

void KeyDecoder::Elapsed(unsigned ms) {
  if (!Pending()) return;
  waitedMs_ = ms >= kEscapeTimeoutMs ? kEscapeTimeoutMs : waitedMs_ + ms;
  if (waitedMs_ < kEscapeTimeoutMs) return;
  if (sequence_ == "\x1b") Emit(kEsc);  // anything longer that stopped short is dropped
  sequence_.clear();
  waitedMs_ = 0;
}

bool KeyDecoder::Next(Keystroke& key) {
  if (keys_.empty()) return false;
  key = keys_.front();
  keys_.pop_front();
  return true;
}

}  // namespace vk::terminal

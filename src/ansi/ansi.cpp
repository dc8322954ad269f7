#include "ansi/ansi.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "dosfs/dosfs.h"
#include "screen/screen.h"

namespace vk::ansi {
namespace {

constexpr std::uint8_t kEsc = 27;
// Longest pending sequence between two bytes: ESC, '[' and 48 parameter characters.
constexpr int kMaxPending = 50;

}  // namespace

// Everything the interpreter carries from one byte, and one file, to the next.
struct InterpreterState {
  // The sequence collected so far: empty (idle), ESC alone, or ESC '[' and parameter
  // characters. Never longer than kMaxPending between two bytes.
  std::uint8_t pending[kMaxPending + 2] = {};
  int pendingLength = 0;
  // While a command runs, the parameters before paramAt count as deleted from the sequence;
  // reading on instead of moving the rest down keeps parsing linear.
  int paramAt = 2;
  // The place of the last digit of the pending sequence, -1 if none: a digit stands at or
  // after paramAt exactly when lastDigit >= paramAt.
  int lastDigit = -1;

  int foreground = 7;
  int background = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool coloursDirty = false;  // bold, blink and reverse still to be applied at the next char
  int savedRow = -1;
  int savedColumn = -1;
  bool blankNext = false;  // the next character PutChar writes becomes a blank
  bool screenCleared = false;
  bool clearOnErase = false;
};

namespace {

InterpreterState state;

// SGR colour offset to screen colour.
constexpr int kSgrColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Control characters that show as blanks.
constexpr bool IsBlanked(std::uint8_t ch) {
  return (ch >= 1 && ch <= 7) || ch == 9 || ch == 11 || (ch >= 14 && ch <= 26);
}

void PutChar(std::uint8_t ch) {
  if (state.coloursDirty) {
    if (state.bold) state.foreground |= 8;
    if (state.blink) state.foreground |= 16;
    if (state.reverse) std::swap(state.foreground, state.background);
    state.coloursDirty = false;
  }
  // TextColor (low byte of Foreground) and TextBackground (low byte of Background) in one
  // step: together they set every bit of the attribute.
  const int fg = state.foreground & 0xFF;
  screen::SetTextAttr(static_cast<std::uint8_t>((fg & 0x0F) | (fg >= 16 ? 0x80 : 0) |
                                                ((state.background & 0x07) << 4)));
  if (state.blankNext) {
    state.blankNext = false;
    ch = ' ';
  }
  if (ch == 6 || ch == 11) state.blankNext = true;
  if (IsBlanked(ch)) ch = ' ';
  if (ch == 12)
    screen::ClrScr();
  else
    screen::Write(ch);
}

void WritePlain(const std::uint8_t* text, int length) {
  for (int i = 0; i < length; ++i) PutChar(text[i]);
}

void FlushPending() {
  WritePlain(state.pending, state.pendingLength);
  state.pendingLength = 0;
  state.lastDigit = -1;
}

void FlushPendingAnd(std::uint8_t b) {
  FlushPending();
  PutChar(b);
}

bool IsDigit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}

// The next parameter of the pending sequence: -1 when there is none; an empty one counts
// as 0 while a digit follows somewhere. Three digits or more make the whole sequence text.
int NextParameter(std::uint8_t finalLetter) {
  if (state.lastDigit < state.paramAt) return -1;
  if (state.pending[state.paramAt] == ';') {
    ++state.paramAt;
    return 0;
  }
  int digits = 0;
  int value = 0;
  while (digits < 3 && state.paramAt + digits < state.pendingLength &&
         IsDigit(state.pending[state.paramAt + digits])) {
    value = value * 10 + (state.pending[state.paramAt + digits] - '0');
    ++digits;
  }
  if (digits == 3) {
    // The text is the sequence as it stands: ESC, '[' and what is left of the parameters.
    PutChar(kEsc);
    PutChar('[');
    WritePlain(state.pending + state.paramAt, state.pendingLength - state.paramAt);
    state.pendingLength = 0;
    state.lastDigit = -1;
    PutChar(finalLetter);
    return -1;
  }
  state.paramAt += digits;
  if (state.paramAt < state.pendingLength && state.pending[state.paramAt] == ';') ++state.paramAt;
  return value;
}

int CountParameter(std::uint8_t letter) {
  int n = NextParameter(letter);
  return n == -1 ? 1 : n;
}

void EraseRows(int top, int bottom) {
  int column = screen::WhereX();
  int row = screen::WhereY();
  screen::Window(1, top, screen::kColumns, bottom);
  screen::TextBackground(0);
  screen::ClrScr();
  screen::Window(1, 1, screen::kColumns, screen::kRows);
  screen::GotoXY(column, row);
}

void SelectGraphicRendition() {
  if (state.pendingLength == 2) {
    state.foreground = 7;
    state.background = 0;
    state.bold = state.blink = state.reverse = false;
  }
  int p;
  do {
    p = NextParameter('m');
    if (p == 0) {
      state.foreground = 7;
      state.background = 0;
      state.bold = state.blink = state.reverse = false;
    } else if (p == 1) {
      state.bold = true;
    } else if (p == 5) {
      state.blink = true;
    } else if (p == 7) {
      state.reverse = true;
    } else if (p >= 30 && p <= 37) {
      state.foreground = kSgrColour[p - 30];
    } else if (p >= 40 && p <= 47) {
      state.background = kSgrColour[p - 40];
    }
    if (p == 1 || p == 5 || p == 7 || (p >= 30 && p <= 47)) state.coloursDirty = true;
  } while (p != -1);
}

// Moves read the cursor after their parameter: a parameter shown as text moves it first.
void RunCommand(std::uint8_t letter) {
  state.paramAt = 2;
  switch (letter) {
    case 'A': {
      int n = CountParameter(letter);
      screen::GotoXY(screen::WhereX(), std::max(1, screen::WhereY() - n));
      break;
    }
    case 'B': {
      int n = CountParameter(letter);
      screen::GotoXY(screen::WhereX(), std::min(screen::kRows, screen::WhereY() + n));
      break;
    }
    case 'C': {
      int n = CountParameter(letter);
      screen::GotoXY(std::min(screen::kColumns, screen::WhereX() + n), screen::WhereY());
      break;
    }
    case 'D': {
      int n = CountParameter(letter);
      screen::GotoXY(std::max(1, screen::WhereX() - n), screen::WhereY());
      break;
    }
    case 'H':
    case 'f': {
      int r = std::max(1, NextParameter(letter));
      int c = std::max(1, NextParameter(letter));
      if (c <= screen::kColumns && r <= screen::kRows) screen::GotoXY(c, r);
      break;
    }
    case 'J': {
      int n = NextParameter(letter);
      if (n == 2) {
        screen::TextBackground(0);
        if (state.clearOnErase) screen::ClrScr();
        state.screenCleared = true;
      } else if (n == 0) {
        EraseRows(screen::WhereY(), screen::kRows);
      } else if (n == 1) {
        EraseRows(1, screen::WhereY());
      }
      break;
    }
    case 'K':
      screen::TextBackground(0);
      screen::ClrEol();
      break;
    case 'm':
      SelectGraphicRendition();
      break;
    case 's':
      state.savedRow = screen::WhereY();
      state.savedColumn = screen::WhereX();
      break;
    case 'u':
      if (state.savedRow >= 0) screen::GotoXY(state.savedColumn, state.savedRow);
      state.savedRow = state.savedColumn = -1;
      break;
  }
  state.pendingLength = 0;
}

constexpr bool IsFinalLetter(std::uint8_t b) {
  switch (b) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'f':
    case 'J':
    case 'K':
    case 'm':
    case 's':
    case 'u':
      return true;
    default:
      return false;
  }
}

}  // namespace

void ResetInterpreter() {
  state = {};
}

ScopedInterpreter::ScopedInterpreter()
    : outer_(std::make_unique<InterpreterState>(std::exchange(state, {}))) {}

ScopedInterpreter::~ScopedInterpreter() {
  state = *outer_;
}

DrawingMark::DrawingMark()
    : saved_(std::make_unique<InterpreterState>(state)), attr_(screen::TextAttr()) {}

DrawingMark::~DrawingMark() = default;

void DrawingMark::Restore() const {
  state = *saved_;
  screen::SetTextAttr(attr_);
}

void StartFile() {
  state.blankNext = false;
}

void FeedByte(std::uint8_t b) {
  if (state.pendingLength == 0) {
    if (b == kEsc) {
      state.pending[0] = kEsc;
      state.pendingLength = 1;
      state.lastDigit = -1;
    } else {
      PutChar(b);
    }
    return;
  }
  if (state.pendingLength == 1) {
    if (b == '[') {
      state.pending[1] = '[';
      state.pendingLength = 2;
    } else {
      FlushPendingAnd(b);  // also ESC ESC: both shown, no sequence starts
    }
    return;
  }
  if (IsFinalLetter(b)) {
    RunCommand(b);
  } else if (IsDigit(b) || b == ';') {
    if (b != ';') state.lastDigit = state.pendingLength;
    state.pending[state.pendingLength++] = b;
    if (state.pendingLength > kMaxPending) FlushPending();
  } else {
    FlushPendingAnd(b);  // ESC and '[' included: no new sequence starts
  }
}

namespace {

void FeedContent(std::span<const std::uint8_t> content) {
  StartFile();
  for (std::uint8_t b : content) FeedByte(b);
}

}  // namespace

bool RenderFile(std::string_view dosName, dosfs::Refusal* refused) {
  screen::ClrScr();
  dosfs::File file;
  if (file.Open(dosName, dosfs::Mode::ReadWrite, refused) != 0) return false;
  // In pieces, so that a screen of any size is drawn in the same small memory.
  std::vector<std::uint8_t> piece(kRenderPiece);
  StartFile();
  const std::uint64_t size = file.Size();
  for (std::uint64_t at = 0; at < size;) {
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - at));
    file.ReadAt(at, piece.data(), n);
    for (std::size_t i = 0; i < n; ++i) FeedByte(piece[i]);
    at += n;
  }
  file.Close();
  return true;
}

void RenderBytes(std::span<const std::uint8_t> content) {
  screen::ClrScr();
  FeedContent(content);
}

bool ScreenCleared() {
  return state.screenCleared;
}
void SetScreenCleared(bool on) {
  state.screenCleared = on;
}
void SetClearOnErase(bool on) {
  state.clearOnErase = on;
}

State Snapshot() {
  return State{std::string(state.pending, state.pending + state.pendingLength),
               state.foreground,
               state.background,
               state.bold,
               state.blink,
               state.reverse,
               state.coloursDirty,
               state.savedRow,
               state.savedColumn,
               state.blankNext,
               state.screenCleared,
               state.clearOnErase};
}

}  // namespace vk::ansi

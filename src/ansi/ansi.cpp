#include "ansi/ansi.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "dosfs/dosfs.h"

namespace vk::ansi {
namespace {

// SGR colour offset to screen colour.
constexpr int kSgrColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Control characters that show as blanks.
constexpr bool IsBlanked(std::uint8_t ch) {
  return (ch >= 1 && ch <= 7) || ch == 9 || ch == 11 || (ch >= 14 && ch <= 26);
}

}  // namespace

// The parser's events, acted on.
struct Interpreter::Events {
  Interpreter& i;
  void Text(std::uint8_t b) { i.PutChar(b); }
  void TextRun(std::span<const std::uint8_t> text) { i.PutText(text); }
  void Control(std::uint8_t b) { i.PutChar(b); }
  void Run(const Sequence& s) { i.Run(s); }
  void AsText(const Fallback& f) { i.WritePlain(f.text); }
};

void Interpreter::PutChar(std::uint8_t ch) {
  if (coloursDirty_) {
    if (bold_) foreground_ |= 8;
    if (blink_) foreground_ |= 16;
    if (reverse_) std::swap(foreground_, background_);
    coloursDirty_ = false;
  }
  // TextColor (low byte of Foreground) and TextBackground (low byte of Background) in one
  // step: together they set every bit of the attribute.
  const int fg = foreground_ & 0xFF;
  page_->SetTextAttr(
      static_cast<std::uint8_t>((fg & 0x0F) | (fg >= 16 ? 0x80 : 0) | ((background_ & 0x07) << 4)));
  if (blankNext_) {
    blankNext_ = false;
    ch = ' ';
  }
  if (ch == 6 || ch == 11) blankNext_ = true;
  if (IsBlanked(ch)) ch = ' ';
  if (ch == 12)
    page_->ClrScr();
  else
    page_->Write(ch);
}

// PutChar for each byte of text, none of them a control: the colours and the blank left by
// a control before apply to the first, and the attribute is the same for all.
void Interpreter::PutText(std::span<const std::uint8_t> text) {
  PutChar(text[0]);
  if (text.size() > 1) page_->WriteText(text.subspan(1));
}

void Interpreter::WritePlain(std::span<const std::uint8_t> text) {
  for (std::uint8_t ch : text) PutChar(ch);
}

void Interpreter::EraseRows(int top, int bottom) {
  screen::Page& p = *page_;
  int column = p.WhereX();
  int row = p.WhereY();
  p.Window(1, top, screen::kColumns, bottom);
  p.TextBackground(0);
  p.ClrScr();
  p.Window(1, 1, screen::kColumns, screen::kRows);
  p.GotoXY(column, row);
}

void Interpreter::SelectGraphicRendition(const Sequence& s) {
  if (s.bare) {
    foreground_ = 7;
    background_ = 0;
    bold_ = blink_ = reverse_ = false;
  }
  for (int n = 0; n < s.count; ++n) {
    const int p = s.parameters[static_cast<std::size_t>(n)];
    if (p == 0) {
      foreground_ = 7;
      background_ = 0;
      bold_ = blink_ = reverse_ = false;
    } else if (p == 1) {
      bold_ = true;
    } else if (p == 5) {
      blink_ = true;
    } else if (p == 7) {
      reverse_ = true;
    } else if (p >= 30 && p <= 37) {
      foreground_ = kSgrColour[p - 30];
    } else if (p >= 40 && p <= 47) {
      background_ = kSgrColour[p - 40];
    }
    if (p == 1 || p == 5 || p == 7 || (p >= 30 && p <= 47)) coloursDirty_ = true;
  }
  // A long parameter shows in the colours set before it.
  WritePlain(s.text);
}

// The text of a long parameter comes when the command reads it: before a move reads the
// cursor, after the colours before it are set.
void Interpreter::Run(const Sequence& s) {
  if (s.letter == 'm') {
    SelectGraphicRendition(s);
    return;
  }
  WritePlain(s.text);
  screen::Page& p = *page_;
  // A count: none given (or shown as text) is 1, 0 stays 0.
  auto count = [&s] {
    int n = s.Parameter(0);
    return n == kNoParameter ? 1 : n;
  };
  switch (s.letter) {
    case 'A':
      p.GotoXY(p.WhereX(), std::max(1, p.WhereY() - count()));
      break;
    case 'B':
      p.GotoXY(p.WhereX(), std::min(screen::kRows, p.WhereY() + count()));
      break;
    case 'C':
      p.GotoXY(std::min(screen::kColumns, p.WhereX() + count()), p.WhereY());
      break;
    case 'D':
      p.GotoXY(std::max(1, p.WhereX() - count()), p.WhereY());
      break;
    case 'H':
    case 'f': {
      int r = std::max(1, s.Parameter(0));
      int c = std::max(1, s.Parameter(1));
      if (c <= screen::kColumns && r <= screen::kRows) p.GotoXY(c, r);
      break;
    }
    case 'J': {
      int n = s.Parameter(0);
      if (n == 2) {
        p.TextBackground(0);
        if (clearOnErase_) p.ClrScr();
        screenCleared_ = true;
      } else if (n == 0) {
        EraseRows(p.WhereY(), screen::kRows);
      } else if (n == 1) {
        EraseRows(1, p.WhereY());
      }
      break;
    }
    case 'K':
      p.TextBackground(0);
      p.ClrEol();
      break;
    case 's':
      savedRow_ = p.WhereY();
      savedColumn_ = p.WhereX();
      break;
    case 'u':
      if (savedRow_ >= 0) p.GotoXY(savedColumn_, savedRow_);
      savedRow_ = savedColumn_ = -1;
      break;
  }
}

void Interpreter::FeedByte(std::uint8_t b) {
  Events events{*this};
  parser_.Feed(b, events);
}

void Interpreter::Feed(std::span<const std::uint8_t> bytes) {
  Events events{*this};
  parser_.Feed(bytes, events);
}

bool Interpreter::RenderFile(std::string_view dosName, dosfs::Refusal* refused) {
  page_->ClrScr();
  dosfs::File file;
  if (file.Open(dosName, dosfs::Mode::ReadWrite, refused) != 0) return false;
  // In pieces, so that a screen of any size is drawn in the same small memory.
  std::vector<std::uint8_t> piece(kRenderPiece);
  StartFile();
  const std::uint64_t size = file.Size();
  for (std::uint64_t at = 0; at < size;) {
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - at));
    file.ReadAt(at, piece.data(), n);
    Feed({piece.data(), n});
    at += n;
  }
  file.Close();
  return true;
}

void Interpreter::RenderBytes(std::span<const std::uint8_t> content) {
  page_->ClrScr();
  StartFile();
  Feed(content);
}

State Interpreter::Snapshot() const {
  std::span<const std::uint8_t> pending = parser_.Pending();
  return State{std::string(pending.begin(), pending.end()),
               foreground_,
               background_,
               bold_,
               blink_,
               reverse_,
               coloursDirty_,
               savedRow_,
               savedColumn_,
               blankNext_,
               screenCleared_,
               clearOnErase_};
}

bool Interpreter::CarriesSameAs(const Interpreter& other) const {
  return parser_.SameStateAs(other.parser_) && foreground_ == other.foreground_ &&
         background_ == other.background_ && bold_ == other.bold_ && blink_ == other.blink_ &&
         reverse_ == other.reverse_ && coloursDirty_ == other.coloursDirty_ &&
         savedRow_ == other.savedRow_ && savedColumn_ == other.savedColumn_ &&
         clearOnErase_ == other.clearOnErase_;
}

namespace {

// The program's interpreter: its state lives as long as the program.
Interpreter program{screen::ProgramPage()};

}  // namespace

Interpreter& ProgramInterpreter() {
  return program;
}

void ResetInterpreter() {
  program = Interpreter(screen::ProgramPage());
}
void StartFile() {
  program.StartFile();
}
void FeedByte(std::uint8_t b) {
  program.FeedByte(b);
}
bool RenderFile(std::string_view dosName, dosfs::Refusal* refused) {
  return program.RenderFile(dosName, refused);
}
void RenderBytes(std::span<const std::uint8_t> content) {
  program.RenderBytes(content);
}
bool ScreenCleared() {
  return program.ScreenCleared();
}
void SetScreenCleared(bool on) {
  program.SetScreenCleared(on);
}
void SetClearOnErase(bool on) {
  program.SetClearOnErase(on);
}
State Snapshot() {
  return program.Snapshot();
}

}  // namespace vk::ansi

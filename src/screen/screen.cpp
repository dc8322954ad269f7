/*
 * Keeps the program's text page, its keyboard queue and the back-end that shows the one and
 * supplies the other. The free functions forward drawing to the shared page, whose methods change
 * cells and cursor within a window and count changes. The back-end receives the page after a batch
 * of changes, on Show, and before a delay or a real key wait. Keys pass through the queue first,
 * so stuffed and polled keys are read before the back-end is asked to wait.
 */
#include "screen/screen.h"

#include <chrono>
#include <cstring>
#include <deque>

#include "screen/memory_backend.h"

namespace vk::screen {
namespace {

ScreenImage BlankPage() {
  ScreenImage blank;
  for (int i = 0; i < kImageBytes; i += 2) {
    blank[i] = ' ';
    blank[i + 1] = 0x07;
  }
  return blank;
}

}  // namespace

std::uint64_t Backend::NowMs() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

namespace {

// Keys stuffed or polled ahead of the back-end; one keyboard for every page.
struct Keyboard {
  std::deque<Keystroke> queue;
  bool scanPending = false;  // the second code of an extended key waits
  std::uint8_t pendingScan = 0;
};

constexpr unsigned kChangeBatch = 256;

}  // namespace

// The program's one page with its back-end and keyboard.
struct ScreenState {
  // Always set: tests and tools start on the in-memory page.
  std::unique_ptr<Backend> backend = std::make_unique<MemoryBackend>();
  Page shown{Page::Shown{}};  // the program's page, the only one the back-end sees
  Keyboard keyboard;
  // Writes are reported to the back-end in batches, so a long output costs no call per byte.
  unsigned changesSinceReport = 0;
};

namespace {

ScreenState state;

Page& page() {
  return ProgramPage();
}

// Always the program's page: a page off the screen is never shown.
void Present() {
  // The back-end gets the whole page here, so the changes counted so far need no report of their
  // own.
  state.changesSinceReport = 0;
  const Page& p = state.shown;
  state.backend->Present(p.Cells(), p.CursorColumn(), p.CursorRow(), p.CursorVisible());
}

}  // namespace

Page::Page() : cells_(BlankPage()) {}

// The tie to the screen is not copied, so drawing on a copy does not pass for drawing on the
// program's page.
Page::Page(const Page& other)
    : cells_(other.cells_),
      window_(other.window_),
      cursorX_(other.cursorX_),
      cursorY_(other.cursorY_),
      attr_(other.attr_),
      cursorShape_(other.cursorShape_),
      scrolledLines_(other.scrolledLines_) {}

Page& Page::operator=(const Page& other) {
  const bool shown = shown_;  // the tie stays with the object
  cells_ = other.cells_;
  window_ = other.window_;
  cursorX_ = other.cursorX_;
  cursorY_ = other.cursorY_;
  attr_ = other.attr_;
  cursorShape_ = other.cursorShape_;
  scrolledLines_ = other.scrolledLines_;
  shown_ = shown;
  return *this;
}

Page& ProgramPage() {
  return state.shown;
}

void Page::NoteShownChange() {
  if (++state.changesSinceReport >= kChangeBatch) {
    // Cleared before the call, because Changed may throw: the headless back-end does so on an end
    // signal.
    state.changesSinceReport = 0;
    state.backend->Changed(cells_, cursorX_, cursorY_, CursorVisible());
  }
}

// Both ends are included, and the cells take the current attribute, so cleared areas show the
// current background.
void Page::BlankRow(int y, int fromX, int toX) {
  for (int x = fromX; x <= toX; ++x) {
    CharAt(x, y) = ' ';
    AttrAt(x, y) = attr_;
  }
}

void Page::ScrollWindow() {
  const Rect& w = window_;
  // Source and target overlap, hence memmove. A window over all 25 rows moves 24 * 80 * 2 = 3840
  // bytes.
  if (w.x1 == 1 && w.x2 == kColumns) {
    // Full-width rows lie one after another on the page: a single move (screens taller
    // than the page scroll it on every line).
    std::memmove(&CharAt(1, w.y1), &CharAt(1, w.y1 + 1),
                 static_cast<std::size_t>(w.y2 - w.y1) * kColumns * 2);
  } else {
    // Top to bottom, so that each row is read before it is overwritten.
    for (int y = w.y1; y < w.y2; ++y)
      for (int x = w.x1; x <= w.x2; ++x) {
        CharAt(x, y) = CharAt(x, y + 1);
        AttrAt(x, y) = AttrAt(x, y + 1);
      }
  }
  BlankRow(w.y2, w.x1, w.x2);
  ++scrolledLines_;
}

void Page::LineFeed() {
  // The column stays as it is; on the bottom row the text moves up instead of the cursor going
  // down.
  if (cursorY_ < window_.y2)
    ++cursorY_;
  else
    ScrollWindow();
}

void Page::Put(std::uint8_t ch) {
  switch (ch) {
    case 7:
      if (shown_) state.backend->Bell();
      return;
    case 8:
      // Moves without erasing and stops at the window's left edge.
      if (cursorX_ > window_.x1) --cursorX_;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      cursorX_ = window_.x1;
      return;
    default:
      CharAt(cursorX_, cursorY_) = ch;
      AttrAt(cursorX_, cursorY_) = attr_;
      // Wraps at once, not at the next character: filling the window's bottom right cell already
      // scrolls it.
      if (++cursorX_ > window_.x2) {
        cursorX_ = window_.x1;
        LineFeed();
      }
  }
}

void Page::Window(int x1, int y1, int x2, int y2) {
  // A window that does not fit the page is ignored, leaving the old window and cursor, so cell
  // access stays within the page.
  if (x1 < 1 || x1 > x2 || x2 > kColumns || y1 < 1 || y1 > y2 || y2 > kRows) return;
  window_ = {x1, y1, x2, y2};
  cursorX_ = x1;
  cursorY_ = y1;
}

void Page::GotoXY(int x, int y) {
  const Rect& w = window_;
  // Coordinates count from 1 inside the window. In the window 10,5 to 20,8, position 3,2 becomes
  // page column 12, row 6; a position outside is ignored.
  if (x < 1 || y < 1 || x > w.x2 - w.x1 + 1 || y > w.y2 - w.y1 + 1) return;
  cursorX_ = w.x1 + x - 1;
  cursorY_ = w.y1 + y - 1;
}

void Page::TextColor(int n) {
  n &= 0xFF;
  // Values from 16 up set the top bit and lower ones clear it. From attribute 0x17, colour 20
  // gives 0x10 | 0x04 | 0x80 = 0x94.
  attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (n & 0x0F) | (n >= 16 ? 0x80 : 0));
}

void Page::TextBackground(int n) {
  // The mask 0x8F keeps the foreground and the top bit; only the low three bits of n count.
  attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((n & 0x07) << 4));
}

void Page::ClrScr() {
  const Rect& w = window_;
  for (int y = w.y1; y <= w.y2; ++y) BlankRow(y, w.x1, w.x2);
  cursorX_ = w.x1;
  cursorY_ = w.y1;
  NoteChange();
}

void Page::ClrEol() {
  // The cursor does not move.
  BlankRow(cursorY_, cursorX_, window_.x2);
  NoteChange();
}

void Page::Write(std::uint8_t ch) {
  Put(ch);
  NoteChange();
}

void Page::Write(std::string_view text) {
  // The whole text counts as one change, however long it is.
  for (char c : text) Put(static_cast<std::uint8_t>(c));
  NoteChange();
}

void Page::WriteText(std::span<const std::uint8_t> text) {
  const std::uint8_t attr = attr_;
  for (std::uint8_t ch : text) {
    // Bytes skip the control handling of Put, so 7, 8, 10 and 13 are drawn as characters. Wrapping
    // and scrolling work as there.
    std::uint8_t* cell = &CharAt(cursorX_, cursorY_);
    cell[0] = ch;
    cell[1] = attr;
    if (++cursorX_ > window_.x2) {
      cursorX_ = window_.x1;
      LineFeed();
    }
    NoteChange();
  }
}

void Page::WriteLn(std::string_view text) {
  Write(text);
  // Both codes are needed: 13 returns to the left edge, while 10 alone keeps the column.
  Write("\r\n");
}

void Page::SetCells(const ScreenImage& image) {
  cells_ = image;
  NoteChange();
}

void Page::TakeDrawing(const Page& drawn, std::uint32_t scrolled) {
  cells_ = drawn.cells_;
  window_ = drawn.window_;
  cursorX_ = drawn.cursorX_;
  cursorY_ = drawn.cursorY_;
  attr_ = drawn.attr_;
  // Added rather than copied, so this page's own count carries on. The cursor shape is left alone
  // too.
  scrolledLines_ += scrolled;
  NoteChange();
}

void UseBackend(std::unique_ptr<Backend> next) {
  state.backend->Shutdown();
  // Page, keyboard and change count start afresh. Page assignment keeps the tie to the screen, and
  // references from ProgramPage stay valid. The next back-end must not be null, since later calls
  // use it unchecked.
  state = {};
  state.backend = std::move(next);
}

Backend& CurrentBackend() {
  return *state.backend;
}

void Shutdown() {
  state.backend->Shutdown();
}

void Window(int x1, int y1, int x2, int y2) {
  page().Window(x1, y1, x2, y2);
}
void GotoXY(int x, int y) {
  page().GotoXY(x, y);
}
int WhereX() {
  return page().WhereX();
}
int WhereY() {
  return page().WhereY();
}
Rect CurrentWindow() {
  return page().CurrentWindow();
}

void TextColor(int n) {
  page().TextColor(n);
}
void TextBackground(int n) {
  page().TextBackground(n);
}
void HighVideo() {
  page().HighVideo();
}
void LowVideo() {
  page().LowVideo();
}
std::uint8_t TextAttr() {
  return page().TextAttr();
}
void SetTextAttr(std::uint8_t a) {
  page().SetTextAttr(a);
}

void ClrScr() {
  page().ClrScr();
}
void ClrEol() {
  page().ClrEol();
}
void Write(std::uint8_t ch) {
  page().Write(ch);
}
void Write(std::string_view text) {
  page().Write(text);
}
void WriteLn(std::string_view text) {
  page().WriteLn(text);
}

void Show() {
  Present();
}

int ReadKey() {
  Keyboard& k = state.keyboard;
  // An extended key takes two calls: Up gives 0, then 72.
  if (k.scanPending) {
    k.scanPending = false;
    return k.pendingScan;
  }
  Keystroke key;
  if (!k.queue.empty()) {
    key = k.queue.front();
    k.queue.pop_front();
  } else {
    // Only a real wait shows the page; queued keys are read without presenting it.
    Present();
    key = state.backend->WaitKey();
  }
  if (key.ch == 0) {
    k.scanPending = true;
    k.pendingScan = key.scan;
  }
  return key.ch;
}

bool KeyPressed() {
  Keyboard& k = state.keyboard;
  if (k.scanPending || !k.queue.empty()) return true;
  Keystroke key;
  if (state.backend->PollKey(key)) {
    // Polling took the key from the back-end, so it must be queued here or ReadKey would never see
    // it.
    k.queue.push_back(key);
    return true;
  }
  return false;
}

void StuffKeys(std::uint16_t k1, std::uint16_t k2, std::uint16_t k3) {
  Keyboard& k = state.keyboard;
  k.queue.clear();
  // Drops a half-read extended key as well; its scan code would otherwise come out before the
  // stuffed keys.
  k.scanPending = false;
  Keystroke discarded;
  while (state.backend->PollKey(discarded)) {
  }
  // The low byte is the character and the high byte the scan code: 0x1C0D becomes {13, 28}, which
  // is Enter. A code of 0 is queued like the others.
  for (std::uint16_t code : {k1, k2, k3})
    k.queue.push_back(
        {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)});
}

void Delay(unsigned ms) {
  // A zero delay does not present the page either.
  if (ms == 0) return;
  Present();
  state.backend->Delay(ms);
}

std::uint64_t Milliseconds() {
  return state.backend->NowMs();
}

std::uint16_t GetCursorShape() {
  return page().GetCursorShape();
}
void SetCursorShape(std::uint16_t shape) {
  page().SetCursorShape(shape);
}

const ScreenImage& VisiblePage() {
  return page().Cells();
}
void SetVisiblePage(const ScreenImage& image) {
  page().SetCells(image);
}
std::uint32_t ScrolledLines() {
  return page().ScrolledLines();
}

void Notice(std::string_view line) {
  state.backend->Notice(line);
}

void Report(std::string_view line) {
  state.backend->Report(line);
}

bool Watched() {
  return state.backend->Watched();
}

}  // namespace vk::screen

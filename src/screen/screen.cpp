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

// A page and what is drawn on it with. The cursor is kept in page coordinates.
struct PageState {
  ScreenImage cells = BlankPage();
  Rect window{1, 1, kColumns, kRows};
  int cursorX = 1;
  int cursorY = 1;
  std::uint8_t attr = 0x07;
  std::uint16_t cursorShape = kNormalCursor;
  std::uint32_t scrolledLines = 0;  // since the page was made
};

namespace {

// Keys stuffed or polled ahead of the back-end; one keyboard for every page.
struct Keyboard {
  std::deque<Keystroke> queue;
  bool scanPending = false;  // the second code of an extended key waits
  std::uint8_t pendingScan = 0;
};

struct State {
  // Always set: tests and tools start on the in-memory page.
  std::unique_ptr<Backend> backend = std::make_unique<MemoryBackend>();
  PageState shown;  // the program's page, the only one the back-end sees
  Keyboard keyboard;
  // Writes are reported to the back-end in batches, so a long output costs no call per byte.
  unsigned changesSinceReport = 0;
};
constexpr unsigned kChangeBatch = 256;

State state;
// The page drawn on: the program's, or that of the innermost ScopedPage.
PageState* page = &state.shown;

std::uint8_t& CharAt(int x, int y) {
  return page->cells[((y - 1) * kColumns + (x - 1)) * 2];
}
std::uint8_t& AttrAt(int x, int y) {
  return page->cells[((y - 1) * kColumns + (x - 1)) * 2 + 1];
}

bool OnScreen() {
  return page == &state.shown;
}

bool CursorVisible(const PageState& p) {
  return p.cursorShape != kHiddenCursor;
}

void NoteChange() {
  if (!OnScreen()) return;
  if (++state.changesSinceReport >= kChangeBatch) {
    state.changesSinceReport = 0;
    const PageState& p = state.shown;
    state.backend->Changed(p.cells, p.cursorX, p.cursorY, CursorVisible(p));
  }
}

// Always the program's page: a page off the screen is never shown.
void Present() {
  state.changesSinceReport = 0;
  const PageState& p = state.shown;
  state.backend->Present(p.cells, p.cursorX, p.cursorY, CursorVisible(p));
}

void BlankRow(int y, int fromX, int toX) {
  for (int x = fromX; x <= toX; ++x) {
    CharAt(x, y) = ' ';
    AttrAt(x, y) = page->attr;
  }
}

void ScrollWindow() {
  const Rect& w = page->window;
  if (w.x1 == 1 && w.x2 == kColumns) {
    // Full-width rows lie one after another on the page: a single move (screens taller
    // than the page scroll it on every line).
    std::memmove(&CharAt(1, w.y1), &CharAt(1, w.y1 + 1),
                 static_cast<std::size_t>(w.y2 - w.y1) * kColumns * 2);
  } else {
    for (int y = w.y1; y < w.y2; ++y)
      for (int x = w.x1; x <= w.x2; ++x) {
        CharAt(x, y) = CharAt(x, y + 1);
        AttrAt(x, y) = AttrAt(x, y + 1);
      }
  }
  BlankRow(w.y2, w.x1, w.x2);
  ++page->scrolledLines;
}

void LineFeed() {
  if (page->cursorY < page->window.y2)
    ++page->cursorY;
  else
    ScrollWindow();
}

void Put(std::uint8_t ch) {
  PageState& p = *page;
  switch (ch) {
    case 7:
      if (OnScreen()) state.backend->Bell();
      return;
    case 8:
      if (p.cursorX > p.window.x1) --p.cursorX;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      p.cursorX = p.window.x1;
      return;
    default:
      CharAt(p.cursorX, p.cursorY) = ch;
      AttrAt(p.cursorX, p.cursorY) = p.attr;
      if (++p.cursorX > p.window.x2) {
        p.cursorX = p.window.x1;
        LineFeed();
      }
  }
}

}  // namespace

ScopedPage::ScopedPage() : page_(std::make_unique<PageState>()), outer_(page) {
  page = page_.get();
}

ScopedPage::~ScopedPage() {
  page = outer_;
}

void UseBackend(std::unique_ptr<Backend> next) {
  state.backend->Shutdown();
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
  if (x1 < 1 || x1 > x2 || x2 > kColumns || y1 < 1 || y1 > y2 || y2 > kRows) return;
  page->window = {x1, y1, x2, y2};
  page->cursorX = x1;
  page->cursorY = y1;
}

void GotoXY(int x, int y) {
  const Rect& w = page->window;
  if (x < 1 || y < 1 || x > w.x2 - w.x1 + 1 || y > w.y2 - w.y1 + 1) return;
  page->cursorX = w.x1 + x - 1;
  page->cursorY = w.y1 + y - 1;
}

int WhereX() {
  return page->cursorX - page->window.x1 + 1;
}
int WhereY() {
  return page->cursorY - page->window.y1 + 1;
}
Rect CurrentWindow() {
  return page->window;
}

void TextColor(int n) {
  n &= 0xFF;
  page->attr = static_cast<std::uint8_t>((page->attr & 0x70) | (n & 0x0F) | (n >= 16 ? 0x80 : 0));
}

void TextBackground(int n) {
  page->attr = static_cast<std::uint8_t>((page->attr & 0x8F) | ((n & 0x07) << 4));
}

void HighVideo() {
  page->attr |= 0x08;
}
void LowVideo() {
  page->attr &= static_cast<std::uint8_t>(~0x08);
}
std::uint8_t TextAttr() {
  return page->attr;
}
void SetTextAttr(std::uint8_t a) {
  page->attr = a;
}

void ClrScr() {
  const Rect& w = page->window;
  for (int y = w.y1; y <= w.y2; ++y) BlankRow(y, w.x1, w.x2);
  page->cursorX = w.x1;
  page->cursorY = w.y1;
  NoteChange();
}

void ClrEol() {
  BlankRow(page->cursorY, page->cursorX, page->window.x2);
  NoteChange();
}

void Write(std::uint8_t ch) {
  Put(ch);
  NoteChange();
}

void Write(std::string_view text) {
  for (char c : text) Put(static_cast<std::uint8_t>(c));
  NoteChange();
}

void WriteLn(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void Show() {
  Present();
}

int ReadKey() {
  Keyboard& k = state.keyboard;
  if (k.scanPending) {
    k.scanPending = false;
    return k.pendingScan;
  }
  Keystroke key;
  if (!k.queue.empty()) {
    key = k.queue.front();
    k.queue.pop_front();
  } else {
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
    k.queue.push_back(key);
    return true;
  }
  return false;
}

void StuffKeys(std::uint16_t k1, std::uint16_t k2, std::uint16_t k3) {
  Keyboard& k = state.keyboard;
  k.queue.clear();
  k.scanPending = false;
  Keystroke discarded;
  while (state.backend->PollKey(discarded)) {
  }
  for (std::uint16_t code : {k1, k2, k3})
    k.queue.push_back(
        {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)});
}

void Delay(unsigned ms) {
  if (ms == 0) return;
  Present();
  state.backend->Delay(ms);
}

std::uint64_t Milliseconds() {
  return state.backend->NowMs();
}

std::uint16_t GetCursorShape() {
  return page->cursorShape;
}
void SetCursorShape(std::uint16_t shape) {
  page->cursorShape = shape;
}

const ScreenImage& VisiblePage() {
  return page->cells;
}

std::uint32_t ScrolledLines() {
  return page->scrolledLines;
}

void SetVisiblePage(const ScreenImage& image) {
  page->cells = image;
  NoteChange();
}

void Notice(std::string_view line) {
  state.backend->Notice(line);
}

void Report(std::string_view line) {
  state.backend->Report(line);
}

}  // namespace vk::screen

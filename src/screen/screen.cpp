#include "screen/screen.h"

#include <cstring>
#include <deque>

#include "screen/memory_backend.h"

namespace vk::screen {
namespace {

// The page and its state. The cursor is kept in page coordinates.
ScreenImage page = [] {
  ScreenImage blank;
  for (int i = 0; i < kImageBytes; i += 2) {
    blank[i] = ' ';
    blank[i + 1] = 0x07;
  }
  return blank;
}();
Rect window{1, 1, kColumns, kRows};
int cursorX = 1;
int cursorY = 1;
std::uint8_t attr = 0x07;
std::uint16_t cursorShape = kNormalCursor;

// Always set: tests and tools start on the in-memory page.
std::unique_ptr<Backend> backend = std::make_unique<MemoryBackend>();
std::deque<Keystroke> queue;  // keys stuffed or polled ahead of the back-end
bool scanPending = false;     // the second code of an extended key waits
std::uint8_t pendingScan = 0;

// Writes are reported to the back-end in batches, so a long output costs no call per byte.
constexpr unsigned kChangeBatch = 256;
unsigned changesSinceReport = 0;

std::uint8_t& CharAt(int x, int y) {
  return page[((y - 1) * kColumns + (x - 1)) * 2];
}
std::uint8_t& AttrAt(int x, int y) {
  return page[((y - 1) * kColumns + (x - 1)) * 2 + 1];
}

bool CursorVisible() {
  return cursorShape != kHiddenCursor;
}

void NoteChange() {
  if (++changesSinceReport >= kChangeBatch) {
    changesSinceReport = 0;
    backend->Changed(page, cursorX, cursorY, CursorVisible());
  }
}

void Present() {
  changesSinceReport = 0;
  backend->Present(page, cursorX, cursorY, CursorVisible());
}

void BlankRow(int y, int fromX, int toX) {
  for (int x = fromX; x <= toX; ++x) {
    CharAt(x, y) = ' ';
    AttrAt(x, y) = attr;
  }
}

void ScrollWindow() {
  if (window.x1 == 1 && window.x2 == kColumns) {
    // Full-width rows lie one after another on the page: a single move (screens taller
    // than the page scroll it on every line).
    std::memmove(&CharAt(1, window.y1), &CharAt(1, window.y1 + 1),
                 static_cast<std::size_t>(window.y2 - window.y1) * kColumns * 2);
  } else {
    for (int y = window.y1; y < window.y2; ++y)
      for (int x = window.x1; x <= window.x2; ++x) {
        CharAt(x, y) = CharAt(x, y + 1);
        AttrAt(x, y) = AttrAt(x, y + 1);
      }
  }
  BlankRow(window.y2, window.x1, window.x2);
}

void LineFeed() {
  if (cursorY < window.y2)
    ++cursorY;
  else
    ScrollWindow();
}

void Put(std::uint8_t ch) {
  switch (ch) {
    case 7:
      backend->Bell();
      return;
    case 8:
      if (cursorX > window.x1) --cursorX;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      cursorX = window.x1;
      return;
    default:
      CharAt(cursorX, cursorY) = ch;
      AttrAt(cursorX, cursorY) = attr;
      if (++cursorX > window.x2) {
        cursorX = window.x1;
        LineFeed();
      }
  }
}

void ResetPage() {
  for (int i = 0; i < kImageBytes; i += 2) {
    page[i] = ' ';
    page[i + 1] = 0x07;
  }
  window = {1, 1, kColumns, kRows};
  cursorX = cursorY = 1;
  attr = 0x07;
  cursorShape = kNormalCursor;
  queue.clear();
  scanPending = false;
  changesSinceReport = 0;
}

}  // namespace

void UseBackend(std::unique_ptr<Backend> next) {
  backend->Shutdown();
  backend = std::move(next);
  ResetPage();
}

Backend& CurrentBackend() {
  return *backend;
}

void Shutdown() {
  backend->Shutdown();
}

void Window(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || x1 > x2 || x2 > kColumns || y1 < 1 || y1 > y2 || y2 > kRows) return;
  window = {x1, y1, x2, y2};
  cursorX = x1;
  cursorY = y1;
}

void GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > window.x2 - window.x1 + 1 || y > window.y2 - window.y1 + 1) return;
  cursorX = window.x1 + x - 1;
  cursorY = window.y1 + y - 1;
}

int WhereX() {
  return cursorX - window.x1 + 1;
}
int WhereY() {
  return cursorY - window.y1 + 1;
}
Rect CurrentWindow() {
  return window;
}

void TextColor(int n) {
  n &= 0xFF;
  attr = static_cast<std::uint8_t>((attr & 0x70) | (n & 0x0F) | (n >= 16 ? 0x80 : 0));
}

void TextBackground(int n) {
  attr = static_cast<std::uint8_t>((attr & 0x8F) | ((n & 0x07) << 4));
}

void HighVideo() {
  attr |= 0x08;
}
void LowVideo() {
  attr &= static_cast<std::uint8_t>(~0x08);
}
std::uint8_t TextAttr() {
  return attr;
}
void SetTextAttr(std::uint8_t a) {
  attr = a;
}

void ClrScr() {
  for (int y = window.y1; y <= window.y2; ++y) BlankRow(y, window.x1, window.x2);
  cursorX = window.x1;
  cursorY = window.y1;
  NoteChange();
}

void ClrEol() {
  BlankRow(cursorY, cursorX, window.x2);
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

int ReadKey() {
  if (scanPending) {
    scanPending = false;
    return pendingScan;
  }
  Keystroke key;
  if (!queue.empty()) {
    key = queue.front();
    queue.pop_front();
  } else {
    Present();
    key = backend->WaitKey();
  }
  if (key.ch == 0) {
    scanPending = true;
    pendingScan = key.scan;
  }
  return key.ch;
}

bool KeyPressed() {
  if (scanPending || !queue.empty()) return true;
  Keystroke key;
  if (backend->PollKey(key)) {
    queue.push_back(key);
    return true;
  }
  return false;
}

void StuffKeys(std::uint16_t k1, std::uint16_t k2, std::uint16_t k3) {
  queue.clear();
  scanPending = false;
  Keystroke discarded;
  while (backend->PollKey(discarded)) {
  }
  for (std::uint16_t k : {k1, k2, k3})
    queue.push_back({static_cast<std::uint8_t>(k & 0xFF), static_cast<std::uint8_t>(k >> 8)});
}

void Delay(unsigned ms) {
  if (ms == 0) return;
  Present();
  backend->Delay(ms);
}

std::uint16_t GetCursorShape() {
  return cursorShape;
}
void SetCursorShape(std::uint16_t shape) {
  cursorShape = shape;
}

const ScreenImage& VisiblePage() {
  return page;
}

void SetVisiblePage(const ScreenImage& image) {
  page = image;
  NoteChange();
}

void Notice(std::string_view line) {
  backend->Notice(line);
}

}  // namespace vk::screen

#pragma once
// The 80x25 colour text page, its cursor, current attribute and window, the keyboard
// queue and the delay. A Page is an object of its own; the program's page, the one a
// back-end shows, sits behind the free functions below.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace vk::screen {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kImageBytes = kColumns * kRows * 2;

// Row by row, each cell a CP437 character byte then an attribute byte
// (bits 0-3 foreground, 4-6 background, 7 blink).
using ScreenImage = std::array<std::uint8_t, kImageBytes>;

// One keystroke as the keyboard queue holds it: a character code, or 0 and a scan code.
struct Keystroke {
  std::uint8_t ch = 0;
  std::uint8_t scan = 0;
  bool operator==(const Keystroke&) const = default;
};

constexpr std::uint16_t kHiddenCursor = 0x2000;
constexpr std::uint16_t kNormalCursor = 0x0607;

// Where the page is shown and keys come from.
class Backend {
 public:
  virtual ~Backend() = default;
  // Blocks until a key is there.
  virtual Keystroke WaitKey() = 0;
  // A key that has already arrived, if any; never blocks.
  virtual bool PollKey(Keystroke& key) = 0;
  virtual void Delay(unsigned ms) = 0;
  // The page is to be seen as it is now (the program is about to wait).
  virtual void Present(const ScreenImage& /*page*/, int /*column*/, int /*row*/,
                       bool /*cursorVisible*/) {}
  // Output has reached the page since the last call (called every so many writes).
  virtual void Changed(const ScreenImage& /*page*/, int /*column*/, int /*row*/,
                       bool /*cursorVisible*/) {}
  virtual void Bell() {}
  // A line a person would have read on the page (a notice), for standard error.
  virtual void Notice(std::string_view /*line*/) {}
  // A line with the outcome of a run, for its standard output.
  virtual void Report(std::string_view /*line*/) {}
  // Whether a person sees the page (a terminal).
  virtual bool Watched() const { return false; }
  // Milliseconds of the back-end's clock, from any start.
  virtual std::uint64_t NowMs();
  // Gives the terminal back; safe to call twice.
  virtual void Shutdown() {}
};

struct Rect {
  int x1, y1, x2, y2;
};

// A page with what is drawn on it with: cells, window, cursor, attribute, cursor shape.
// Coordinates are 1-based and relative to the window. Only the program's page reaches the
// back-end (change reports, bell); any other page is drawn off the screen.
class Page {
 public:
  // Blanks in light grey on black, cursor at the top-left, whole-page window, normal
  // cursor shape.
  Page();
  // A copy takes the content, never the tie to the back-end.
  Page(const Page& other);
  Page& operator=(const Page& other);

  void Window(int x1, int y1, int x2, int y2);
  void GotoXY(int x, int y);
  int WhereX() const { return cursorX_ - window_.x1 + 1; }
  int WhereY() const { return cursorY_ - window_.y1 + 1; }
  Rect CurrentWindow() const { return window_; }

  void TextColor(int n);
  void TextBackground(int n);
  void HighVideo() { attr_ |= 0x08; }
  void LowVideo() { attr_ &= static_cast<std::uint8_t>(~0x08); }
  std::uint8_t TextAttr() const { return attr_; }
  void SetTextAttr(std::uint8_t attr) { attr_ = attr; }

  void ClrScr();
  void ClrEol();
  void Write(std::uint8_t ch);
  void Write(std::string_view text);
  void WriteLn(std::string_view text = {});
  // Write of each byte, none of them below 32 (no control to act on).
  void WriteText(std::span<const std::uint8_t> text);

  std::uint16_t GetCursorShape() const { return cursorShape_; }
  void SetCursorShape(std::uint16_t shape) { cursorShape_ = shape; }
  bool CursorVisible() const { return cursorShape_ != kHiddenCursor; }
  int CursorColumn() const { return cursorX_; }  // in page coordinates
  int CursorRow() const { return cursorY_; }

  // The cells; a write moves neither cursor nor window.
  const ScreenImage& Cells() const { return cells_; }
  void SetCells(const ScreenImage& image);
  // What another page was drawn into: its cells, window, cursor and attribute, and the
  // lines it scrolled on the way counted here too.
  void TakeDrawing(const Page& drawn, std::uint32_t scrolled);
  // Lines scrolled since the page was made: output past the bottom of the window.
  std::uint32_t ScrolledLines() const { return scrolledLines_; }

 private:
  friend struct ScreenState;  // makes the program's page
  struct Shown {};
  explicit Page(Shown) : Page() { shown_ = true; }
  std::uint8_t& CharAt(int x, int y) { return cells_[((y - 1) * kColumns + (x - 1)) * 2]; }
  std::uint8_t& AttrAt(int x, int y) { return cells_[((y - 1) * kColumns + (x - 1)) * 2 + 1]; }
  void Put(std::uint8_t ch);
  void LineFeed();
  void ScrollWindow();
  void BlankRow(int y, int fromX, int toX);
  void NoteChange() {
    if (shown_) NoteShownChange();
  }
  void NoteShownChange();

  ScreenImage cells_;
  Rect window_{1, 1, kColumns, kRows};
  int cursorX_ = 1;  // in page coordinates
  int cursorY_ = 1;
  std::uint8_t attr_ = 0x07;
  std::uint16_t cursorShape_ = kNormalCursor;
  std::uint32_t scrolledLines_ = 0;
  bool shown_ = false;  // the program's page: the back-end hears of its changes and bell
};

// The program's page, the one the back-end shows. The free functions below act on it.
Page& ProgramPage();

// Installs a back-end and resets the program's page and the keyboard: blanks in light grey
// on black, cursor at the top-left, whole-page window, normal cursor shape, empty keyboard
// queue.
void UseBackend(std::unique_ptr<Backend> backend);
Backend& CurrentBackend();
// Gives the terminal back (before the closing lines are printed).
void Shutdown();

// Window and cursor; coordinates are 1-based and relative to the window.
void Window(int x1, int y1, int x2, int y2);
void GotoXY(int x, int y);
int WhereX();
int WhereY();
Rect CurrentWindow();

// Attribute.
void TextColor(int n);
void TextBackground(int n);
void HighVideo();
void LowVideo();
std::uint8_t TextAttr();
void SetTextAttr(std::uint8_t attr);

// Output.
void ClrScr();
void ClrEol();
void Write(std::uint8_t ch);
void Write(std::string_view text);
void WriteLn(std::string_view text = {});

// The page is to be seen as it is now: the program is about to do something that may take
// long (a wait shows it anyway).
void Show();

// Keyboard and time.
int ReadKey();
bool KeyPressed();
// Empties the queue and queues these keystrokes (low byte character, high byte scan code).
void StuffKeys(std::uint16_t k1, std::uint16_t k2, std::uint16_t k3);
void Delay(unsigned ms);
// The back-end's clock (virtual in the in-memory back-end), for pacing what is shown.
std::uint64_t Milliseconds();

// Cursor shape: start line in the high byte, end line in the low byte.
std::uint16_t GetCursorShape();
void SetCursorShape(std::uint16_t shape);

// Direct access to the visible page; moves neither cursor nor window.
const ScreenImage& VisiblePage();
void SetVisiblePage(const ScreenImage& image);
// Lines the program's page has scrolled since the back-end was installed.
std::uint32_t ScrolledLines();

// A line of text for the log, on standard error (a terminal back-end writes it after the
// terminal is given back).
void Notice(std::string_view line);
// The outcome of a run, for its standard output (after the terminal is given back).
void Report(std::string_view line);
// Whether a person sees the page.
bool Watched();

}  // namespace vk::screen

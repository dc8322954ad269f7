#pragma once
// The ANSI interpreter: draws a screen file byte by byte onto a page, on the events of the
// parser. An Interpreter is an object drawing on the page it is given; its state carries
// over from one file to the next. The program's own interpreter, on the program's page,
// sits behind the free functions below.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ansi/parser.h"
#include "dosfs/file.h"
#include "screen/screen.h"

namespace vk::ansi {

// Files are read and drawn in pieces of this size.
constexpr std::size_t kRenderPiece = 64 * 1024;

// A copy of the state, for tests and checks.
struct State {
  std::string pendingSequence;
  int foreground, background;
  bool bold, blink, reverse, coloursDirty;
  int savedRow, savedColumn;
  bool blankNext, screenCleared, clearOnErase;
};

class Interpreter {
 public:
  // Start values: no sequence pending, light grey on black, no position saved, no blank
  // pending, ScreenCleared and the clear on erase off. It draws on page, which must outlive
  // it.
  explicit Interpreter(screen::Page& page) : page_(&page) {}

  screen::Page& OnPage() const { return *page_; }

  // Before the first byte of each file: a blanked character does not reach into a new file.
  void StartFile() { blankNext_ = false; }
  void FeedByte(std::uint8_t b);
  void Feed(std::span<const std::uint8_t> bytes);
  // Clears the current window, then draws the named file whole. False when the file cannot
  // be opened for reading and writing; the interpreter is then unchanged, and refused (when
  // given) says why.
  bool RenderFile(std::string_view dosName, dosfs::Refusal* refused = nullptr);
  // The same for a file's content already in memory.
  void RenderBytes(std::span<const std::uint8_t> content);

  // An erase of the whole screen (ESC[2J) was met since the caller last cleared this.
  bool ScreenCleared() const { return screenCleared_; }
  void SetScreenCleared(bool on) { screenCleared_ = on; }
  // Whether ESC[2J also clears the page (off in this program).
  void SetClearOnErase(bool on) { clearOnErase_ = on; }

  State Snapshot() const;

  // Takes over other's state, on its own page.
  void TakeStateOf(const Interpreter& other) {
    screen::Page* page = page_;
    *this = other;
    page_ = page;
  }
  // Whether the next file would be drawn the same from here as from other: what carries
  // from one file into the next is equal (StartFile and PreparePage reset the rest).
  bool CarriesSameAs(const Interpreter& other) const;

 private:
  struct Events;
  void PutChar(std::uint8_t ch);
  void PutText(std::span<const std::uint8_t> text);
  void WritePlain(std::span<const std::uint8_t> text);
  void Run(const Sequence& s);
  void SelectGraphicRendition(const Sequence& s);
  void EraseRows(int top, int bottom);

  screen::Page* page_;
  Parser parser_;
  int foreground_ = 7;
  int background_ = 0;
  bool bold_ = false;
  bool blink_ = false;
  bool reverse_ = false;
  bool coloursDirty_ = false;  // bold, blink and reverse still to be applied at the next char
  int savedRow_ = -1;
  int savedColumn_ = -1;
  bool blankNext_ = false;  // the next character PutChar writes becomes a blank
  bool screenCleared_ = false;
  bool clearOnErase_ = false;
};

// The program's interpreter, drawing on screen::ProgramPage(); the calls below act on it.
Interpreter& ProgramInterpreter();

// Start values of the whole interpreter (once, at program start).
void ResetInterpreter();
void StartFile();
void FeedByte(std::uint8_t b);
bool RenderFile(std::string_view dosName, dosfs::Refusal* refused = nullptr);
void RenderBytes(std::span<const std::uint8_t> content);
bool ScreenCleared();
void SetScreenCleared(bool on);
void SetClearOnErase(bool on);
State Snapshot();

// An interpreter's state and its page's text attribute as they are now, to draw a file
// again as if it had not been drawn (its content changed while it was read).
class DrawingMark {
 public:
  explicit DrawingMark(Interpreter& interpreter = ProgramInterpreter())
      : interpreter_(interpreter), saved_(interpreter), attr_(interpreter.OnPage().TextAttr()) {}
  DrawingMark(const DrawingMark&) = delete;
  DrawingMark& operator=(const DrawingMark&) = delete;
  void Restore() const {
    interpreter_ = saved_;
    interpreter_.OnPage().SetTextAttr(attr_);
  }

 private:
  Interpreter& interpreter_;
  Interpreter saved_;
  std::uint8_t attr_;
};

}  // namespace vk::ansi

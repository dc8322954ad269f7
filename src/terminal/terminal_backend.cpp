#include "terminal/terminal_backend.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <curses.h>

#include "base/program_end.h"
#include "screen/cp437.h"
#include "screen/end_signals.h"
#include "screen/keys.h"
#include "terminal/cell_style.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal_type.h"

namespace vk::terminal {
namespace {

using screen::Backend;
using screen::kColumns;
using screen::Keystroke;
using screen::kImageBytes;
using screen::kRows;
using screen::ScreenImage;

// A recorded end signal is answered at the next wait, delay or Changed(): the terminal is
// given back and ProgramEnd thrown with 128 + signal, so the program unwinds normally
// (uncommitted temporary files are removed on the way). The handlers stay until main's
// Shutdown(), after the unwinding, so that a repeated hang-up cannot cut it short. When a
// person insists with a second signal, the handler gives the terminal back itself
// (RestoreFromHandler) before it ends the program.

// The terminal as the program found it and holds it: one for the process, as the terminal
// is; a signal handler reads it, so it cannot be handed to one.
struct TerminalState {
  // True while curses has the terminal; tells the handler whether there is anything to undo.
  volatile std::sig_atomic_t taken = 0;
  // What the handler needs to give the terminal back, prepared before any signal can come.
  termios shellModes{};
  char resetBytes[512]{};
  std::size_t resetLength = 0;
};
TerminalState tty;

// Async-signal-safe: write() and tcsetattr() only.
void RestoreFromHandler() {
  if (!tty.taken) return;
  tty.taken = 0;
  std::size_t done = 0;
  while (done < tty.resetLength) {
    ssize_t n = ::write(STDOUT_FILENO, tty.resetBytes + done, tty.resetLength - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::tcsetattr(STDOUT_FILENO, TCSADRAIN, &tty.shellModes);
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0;
}

// Appends a terminfo string to the handler's reset sequence, without its padding ("$<5>"),
// which only tputs() understands.
void AddReset(const char* capability) {
  const char* s = tigetstr(capability);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
  std::string bytes;
  for (const char* p = s; *p != 0; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      if (const char* end = std::strchr(p, '>')) {
        p = end;
        continue;
      }
    }
    bytes += *p;
  }
  if (tty.resetLength + bytes.size() > sizeof tty.resetBytes) return;
  std::memcpy(tty.resetBytes + tty.resetLength, bytes.data(), bytes.size());
  tty.resetLength += bytes.size();
}

constexpr std::string_view kTooSmall = "Please enlarge the terminal to at least 80x25";
// The same on two lines, for terminals narrower than the line (40 columns and more).
constexpr std::string_view kTooSmallLines[] = {"Please enlarge the terminal", "to at least 80x25"};

// Changed() draws at most this often; Present() always draws.
constexpr std::chrono::milliseconds kFrameInterval{16};

class TerminalBackend final : public Backend {
 public:
  TerminalBackend(bool unattended, LogText forLog) : unattended_(unattended), forLog_(forLog) {
    for (int i = 0; i < kImageBytes; i += 2) {
      page_[i] = ' ';
      page_[i + 1] = 0x07;
    }
  }
  ~TerminalBackend() override { Shutdown(); }

  bool Start();

  Keystroke WaitKey() override;
  bool PollKey(Keystroke& key) override;
  void Delay(unsigned ms) override;
  void Present(const ScreenImage& page, int column, int row, bool cursorVisible) override;
  void Changed(const ScreenImage& page, int column, int row, bool cursorVisible) override;
  void Bell() override {
    if (live_) beep();
  }
  void Shutdown() override;
  // Gives the terminal back; the signal handlers stay.
  void ReleaseTerminal();
  // Held while the terminal shows the page, written once it is given back.
  void Notice(std::string_view line) override { Hold(STDERR_FILENO, line); }
  void Report(std::string_view line) override { Hold(STDOUT_FILENO, line); }
  bool Watched() const override { return true; }

 private:
  using Clock = std::chrono::steady_clock;

  void ChooseColours();
  // Answers a recorded signal (throws ProgramEnd) and a resize (redraws).
  void Service();
  [[noreturn]] void EndBySignal(int sig);
  void Remember(const ScreenImage& page, int column, int row, bool cursorVisible);
  void Draw();
  void PutCell(int y, int x, std::uint8_t ch, std::uint8_t attr);
  bool TooSmall() const { return LINES < kRows || COLS < kColumns; }
  void ShowTooSmall();
  void WaitUntilLargeEnough();
  // Moves whatever curses has read into the decoder.
  void ReadInput();
  // Feeds the decoder the time passed since the last call.
  void Tick();
  // Blocks until input, a signal or the timeout (-1: none).
  void WaitForInput(int timeoutMs);
  void SetCursor(int state);

  void Hold(int fd, std::string_view line);
  void WriteHeld();

  SCREEN* terminal_ = nullptr;
  const bool unattended_;
  const LogText forLog_;
  // The log's lines of the run so far, with the descriptor each goes to, in their order.
  std::vector<std::pair<int, std::string>> held_;
  bool live_ = false;
  bool unicode_ = true;
  ColourDepth depth_ = ColourDepth::Mono;
  KeyDecoder decoder_;
  Clock::time_point lastTick_;

  // The page as last handed over, and as last drawn (shownValid_: shown_ is on screen).
  ScreenImage page_;
  int column_ = 1;
  int row_ = 1;
  bool cursorVisible_ = true;
  ScreenImage shown_{};
  bool shownValid_ = false;
  bool noticeShown_ = false;
  int cursorState_ = -1;  // what curs_set was last given
  Clock::time_point lastDraw_;
};

bool TerminalBackend::Start() {
  if (!TerminalCanShowPages(STDOUT_FILENO)) return false;
  std::setlocale(LC_CTYPE, "");
  if (!LocaleIsUtf8() && std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
    std::setlocale(LC_CTYPE, "");
  unicode_ = LocaleIsUtf8();  // else only ASCII stand-ins are sent

  if (::tcgetattr(STDOUT_FILENO, &tty.shellModes) != 0) return false;
  // Before newterm(), so that curses leaves these signals to us.
  if (!screen::InstallEndSignals(true)) {
    screen::RemoveEndSignals();
    return false;
  }

  // The size the terminal reports wins over LINES and COLUMNS in the environment, which a
  // shell may have exported at another size.
  use_tioctl(TRUE);
  terminal_ = newterm(nullptr, stdout, stdin);
  const char* address = terminal_ ? tigetstr("cup") : nullptr;
  if (address == nullptr || address == reinterpret_cast<const char*>(-1)) {
    if (terminal_) {
      endwin();
      delscreen(terminal_);
      terminal_ = nullptr;
    }
    screen::RemoveEndSignals();
    std::setlocale(LC_CTYPE, "C");  // the headless run that follows sees what it always sees
    return false;
  }
  tty.resetLength = 0;
  for (const char* capability : {"sgr0", "op", "cnorm", "rmkx", "rmcup"}) AddReset(capability);

  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(KeyDecoder::kCursesEscapeDelayMs);
  ChooseColours();
  wclear(stdscr);
  live_ = true;
  tty.taken = 1;
  screen::SetLastWords(RestoreFromHandler);
  lastTick_ = Clock::now();
  lastDraw_ = lastTick_ - kFrameInterval;
  return true;
}

void TerminalBackend::ChooseColours() {
  depth_ = ColourDepth::Mono;
  if (!has_colors() || start_color() != OK) return;
  if (COLORS >= 16 && COLOR_PAIRS >= PairsNeeded(ColourDepth::Sixteen))
    depth_ = ColourDepth::Sixteen;
  else if (COLORS >= 8 && COLOR_PAIRS >= PairsNeeded(ColourDepth::Eight))
    depth_ = ColourDepth::Eight;
  else
    return;
  int foregrounds = depth_ == ColourDepth::Sixteen ? 16 : 8;
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < foregrounds; ++fg) {
      short pair = PairNumber(fg, bg, depth_);
      if (pair != 0) init_pair(pair, CursesColour(fg, depth_), CursesColour(bg, depth_));
    }
}

void TerminalBackend::ReleaseTerminal() {
  if (!live_) return;
  live_ = false;
  tty.taken = 0;
  curs_set(1);
  keypad(stdscr, FALSE);
  endwin();
  delscreen(terminal_);
  terminal_ = nullptr;
}

void TerminalBackend::Shutdown() {
  ReleaseTerminal();
  WriteHeld();
  screen::RemoveEndSignals();
}

void TerminalBackend::Hold(int fd, std::string_view line) {
  held_.emplace_back(fd, forLog_ ? forLog_(line) : std::string(line));
  if (!live_) WriteHeld();
}

void TerminalBackend::WriteHeld() {
  for (auto& [fd, line] : held_) {
    line += '\n';
    for (std::size_t done = 0; done < line.size();) {
      ssize_t n = ::write(fd, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // a closed stream must not stop the end
      done += static_cast<std::size_t>(n);
    }
  }
  held_.clear();
}

void TerminalBackend::EndBySignal(int sig) {
  ReleaseTerminal();
  throw screen::SignalEnd(sig);
}

void TerminalBackend::Service() {
  if (int sig = screen::TakeEndSignal(); sig != 0) EndBySignal(sig);
  if (!screen::TakeResize()) return;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resize_term(size.ws_row, size.ws_col);
  wclear(stdscr);
  shownValid_ = false;
  noticeShown_ = false;
  Draw();
}

void TerminalBackend::Remember(const ScreenImage& page, int column, int row, bool cursorVisible) {
  page_ = page;
  column_ = column;
  row_ = row;
  cursorVisible_ = cursorVisible;
}

void TerminalBackend::SetCursor(int state) {
  if (state == cursorState_) return;
  curs_set(state);
  cursorState_ = state;
}

void TerminalBackend::PutCell(int y, int x, std::uint8_t ch, std::uint8_t attr) {
  CellStyle style = StyleOf(attr, depth_);
  attr_t look = A_NORMAL;
  if (style.bold) look |= A_BOLD;
  if (style.blink) look |= A_BLINK;
  if (style.reverse) look |= A_REVERSE;
  if (style.underline) look |= A_UNDERLINE;
  wchar_t text[2] = {unicode_ ? static_cast<wchar_t>(screen::kCp437Glyphs[ch])
                              : static_cast<wchar_t>(screen::kCp437Ascii[ch]),
                     0};
  cchar_t cell;
  setcchar(&cell, text, look, style.pair, nullptr);
  mvwadd_wch(stdscr, y, x, &cell);
}

void TerminalBackend::Draw() {
  lastDraw_ = Clock::now();
  if (TooSmall() && !unattended_) {
    ShowTooSmall();
    return;
  }
  if (noticeShown_) {
    werase(stdscr);
    noticeShown_ = false;
    shownValid_ = false;
  }
  // All of the page, or in an unattended run on a smaller terminal what fits of it.
  const int rows = std::min(kRows, LINES), columns = std::min(kColumns, COLS);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      int i = (y * kColumns + x) * 2;
      if (shownValid_ && shown_[i] == page_[i] && shown_[i + 1] == page_[i + 1]) continue;
      PutCell(y, x, page_[i], page_[i + 1]);
    }
  shown_ = page_;
  shownValid_ = true;
  bool cursorShows = cursorVisible_ && row_ <= rows && column_ <= columns;
  SetCursor(cursorShows ? 1 : 0);
  if (cursorShows) wmove(stdscr, row_ - 1, column_ - 1);
  wnoutrefresh(stdscr);
  doupdate();
}

void TerminalBackend::ShowTooSmall() {
  if (noticeShown_) return;
  werase(stdscr);
  wattrset(stdscr, A_NORMAL);
  if (COLS >= static_cast<int>(kTooSmall.size())) {
    mvwaddnstr(stdscr, 0, 0, kTooSmall.data(), static_cast<int>(kTooSmall.size()));
  } else {
    for (int y = 0; y < 2 && y < LINES; ++y)
      mvwaddnstr(stdscr, y, 0, kTooSmallLines[y].data(),
                 std::min(static_cast<int>(kTooSmallLines[y].size()), COLS));
  }
  SetCursor(0);
  wnoutrefresh(stdscr);
  doupdate();
  noticeShown_ = true;
  shownValid_ = false;
}

void TerminalBackend::Tick() {
  auto now = Clock::now();
  auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastTick_);
  if (passed.count() <= 0) return;
  lastTick_ += passed;
  decoder_.Elapsed(passed.count() > 60000 ? 60000u : static_cast<unsigned>(passed.count()));
}

void TerminalBackend::ReadInput() {
  for (;;) {
    wint_t ch;
    int got = wget_wch(stdscr, &ch);
    Tick();  // the time before this input passed in the state before it
    if (got == ERR) return;
    if (got == KEY_CODE_YES)
      decoder_.AddKeyCode(static_cast<int>(ch));
    else
      decoder_.AddChar(static_cast<char32_t>(ch));
  }
}

void TerminalBackend::WaitForInput(int timeoutMs) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {screen::WakeFd(), POLLIN, 0}};
  int n = ::poll(fds, 2, timeoutMs);
  if (n < 0) return;  // a signal: the caller's Service() answers it
  if (fds[1].revents & POLLIN) screen::DrainWake();
  // The terminal has gone away (hung up): as if SIGHUP had come; Service() answers it.
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) screen::RecordEndSignal(SIGHUP);
}

void TerminalBackend::WaitUntilLargeEnough() {
  while (TooSmall() && !unattended_) {
    ShowTooSmall();
    // Keys typed at a page that cannot be seen are dropped.
    ReadInput();
    Keystroke dropped;
    while (decoder_.Next(dropped)) {
    }
    WaitForInput(decoder_.Pending() ? static_cast<int>(decoder_.MsUntilTimeout()) : -1);
    Service();
  }
}

// After Shutdown() (a program unwinding from its end) the calls below do nothing, and a
// wait reads Esc, as headless runs do past their input.
Keystroke TerminalBackend::WaitKey() {
  if (!live_) return screen::stroke::kEsc;
  for (;;) {
    Service();
    WaitUntilLargeEnough();
    ReadInput();
    Keystroke key;
    if (decoder_.Next(key)) return key;
    WaitForInput(decoder_.Pending() ? static_cast<int>(decoder_.MsUntilTimeout()) : -1);
  }
}

bool TerminalBackend::PollKey(Keystroke& key) {
  if (!live_) return false;
  Service();
  ReadInput();
  return decoder_.Next(key);
}

void TerminalBackend::Delay(unsigned ms) {
  if (!live_) return;
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    Service();
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    // Keys typed meanwhile stay queued: only signals end this wait early.
    pollfd wake = {screen::WakeFd(), POLLIN, 0};
    if (::poll(&wake, 1, static_cast<int>(left.count())) > 0) screen::DrainWake();
  }
}

void TerminalBackend::Present(const ScreenImage& page, int column, int row, bool cursorVisible) {
  if (!live_) return;
  Remember(page, column, row, cursorVisible);
  Service();
  WaitUntilLargeEnough();
  Draw();
}

void TerminalBackend::Changed(const ScreenImage& page, int column, int row, bool cursorVisible) {
  if (!live_) return;
  Remember(page, column, row, cursorVisible);
  Service();
  if (Clock::now() - lastDraw_ >= kFrameInterval) Draw();
}

}  // namespace

std::unique_ptr<Backend> MakeTerminalBackend(bool unattended, LogText forLog) {
  auto backend = std::make_unique<TerminalBackend>(unattended, forLog);
  if (!backend->Start()) return nullptr;
  return backend;
}

}  // namespace vk::terminal

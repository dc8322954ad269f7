#pragma once
// Turns what the terminal sends into keystrokes. Pure: characters, curses key codes and
// the passing of time go in, keystrokes come out; it reads no clock and no descriptor.
//
// curses decodes the sequences its terminal description knows; whatever it passes on
// undecoded (an escape sequence of another terminal type) is decoded here. Unknown keys,
// Alt combinations and modified keys are dropped.
#include <cstdint>
#include <deque>
#include <string>

#include "screen/screen.h"

namespace vk::terminal {

class KeyDecoder {
 public:
  // An Esc with nothing after it for this long is the Esc key.
  static constexpr unsigned kEscapeTimeoutMs = 25;
  // How long curses holds an Esc back to see whether a sequence follows: not at all. The
  // wait above is the only one; two waits one after the other made Esc twice as slow as
  // it needs to be.
  static constexpr int kCursesEscapeDelayMs = 0;

  // A character as the terminal's locale decodes it (a byte in the C locale).
  void AddChar(char32_t ch);
  // A curses KEY_* code.
  void AddKeyCode(int code);
  // This much time has passed without input since the last call.
  void Elapsed(unsigned ms);

  // The next decoded keystroke, if any.
  bool Next(screen::Keystroke& key);
  // A sequence has begun and is not yet complete.
  bool Pending() const { return !sequence_.empty(); }
  // How long to wait for the rest of a pending sequence before it is decided.
  unsigned MsUntilTimeout() const { return kEscapeTimeoutMs - waitedMs_; }

 private:
  void Emit(screen::Keystroke key) { keys_.push_back(key); }
  void AddPlain(char32_t ch);
  void AddToSequence(char32_t ch);
  void FinishCsi();

  std::deque<screen::Keystroke> keys_;
  std::string sequence_;   // the escape sequence so far, Esc included
  unsigned waitedMs_ = 0;  // below kEscapeTimeoutMs while a sequence is pending
};

}  // namespace vk::terminal

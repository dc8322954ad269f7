#pragma once
// The byte grammar of a screen file: bytes in, events out. It knows the three states (idle,
// ESC, ESC '[' and parameter characters), the command letters and the parameters each one
// reads; it knows nothing of a page. The interpreter and lint consume the same events, so
// what one draws as text the other calls text.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vk::ansi {

constexpr std::uint8_t kEsc = 27;
// Longest pending sequence between two bytes: ESC, '[' and 48 parameter characters.
constexpr int kMaxPending = 50;
// A parameter no command has: none given, or none left.
constexpr int kNoParameter = -1;

// A sequence the interpreter runs: its command letter and the parameters that command
// reads, in order (0-99 each; an empty one before a digit counts as 0).
struct Sequence {
  std::uint8_t letter = 0;
  bool bare = false;  // no parameter characters at all: ESC '[' and the letter
  int count = 0;      // parameters read
  std::array<int, kMaxPending> parameters{};
  // A parameter of three digits or more ends the reading; the command goes on as if no
  // parameter were left. Empty, or its digits (all of them) and the text shown in its place:
  // ESC, '[', the sequence from that parameter on, and the letter.
  std::span<const std::uint8_t> longDigits;
  std::span<const std::uint8_t> text;
  // Bytes of input from the sequence's ESC to its letter (a sequence carried over from an
  // earlier file counts its bytes there too).
  std::size_t extent = 0;

  // The parameter at index, or kNoParameter past those read.
  int Parameter(int index) const { return index < count ? parameters[index] : kNoParameter; }
};

// Why a sequence turned into text.
enum class Why : std::uint8_t {
  NoBracket,   // ESC and a byte other than '[' (a second ESC included)
  NotCommand,  // a byte that neither continues the parameters nor is a command letter
               // (letters outside the set, the wrong case, '?', ESC, '[', controls)
  TooLong,     // more than 48 parameter characters
};

// A sequence shown as text: its bytes as the page gets them, ESC first; the last byte is
// the one that broke it off.
struct Fallback {
  Why why;
  std::span<const std::uint8_t> text;
};

// The interpreter's command letters, case-sensitive.
constexpr bool IsCommandLetter(std::uint8_t b) {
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

// Parameters each command reads: all of them for 'm', none for 'K', 's' and 'u'.
constexpr int ParametersRead(std::uint8_t letter) {
  switch (letter) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'J':
      return 1;
    case 'H':
    case 'f':
      return 2;
    case 'm':
      return kMaxPending;
    default:
      return 0;
  }
}

// A handler has:
//   void Text(std::uint8_t b);          a byte outside any sequence, 32 and up
//   void Control(std::uint8_t b);       a byte below 32 other than ESC outside any sequence
//   void Run(const Sequence& s);        a sequence to run
//   void AsText(const Fallback& f);     a sequence shown as text
// and may have:
//   void TextRun(std::span<const std::uint8_t> text);  Text of each byte, in one call
// Events come in input order; the spans live until the next byte.
class Parser {
 public:
  template <class Handler>
  void Feed(std::uint8_t b, Handler& handler) {
    if (length_ == 0) {
      if (b >= 0x20) {
        handler.Text(b);
      } else if (b == kEsc) {
        pending_[0] = kEsc;
        length_ = 1;
        lastDigit_ = -1;
      } else {
        handler.Control(b);
      }
      return;
    }
    if (length_ == 1) {
      if (b == '[') {
        pending_[1] = '[';
        length_ = 2;
      } else {
        handler.AsText(BreakOff(Why::NoBracket, b));  // ESC ESC too: no sequence starts
      }
      return;
    }
    if ((b >= '0' && b <= '9') || b == ';') {
      if (b != ';') lastDigit_ = length_;
      pending_[length_++] = b;
      if (length_ > kMaxPending) handler.AsText(Flush(Why::TooLong));
    } else if (IsCommandLetter(b)) {
      handler.Run(Read(b));
    } else {
      handler.AsText(BreakOff(Why::NotCommand, b));  // ESC and '[' too: none starts anew
    }
  }

  template <class Handler>
  void Feed(std::span<const std::uint8_t> bytes, Handler& handler) {
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
      // A handler that takes text in runs gets each run of text bytes outside any sequence
      // at once, as it would have got them one by one.
      if constexpr (requires { handler.TextRun(bytes); }) {
        if (length_ == 0 && bytes[i] >= 0x20) {
          std::size_t end = i + 1;
          while (end < n && bytes[end] >= 0x20) ++end;
          handler.TextRun(bytes.subspan(i, end - i));
          i = end;
          continue;
        }
      }
      Feed(bytes[i++], handler);
    }
  }

  // The sequence collected so far: empty, ESC, or ESC '[' and parameter characters.
  std::span<const std::uint8_t> Pending() const {
    return {pending_.data(), static_cast<std::size_t>(length_)};
  }
  // Whether the next bytes would give the same events here as there.
  bool SameStateAs(const Parser& other) const {
    return length_ == other.length_ && lastDigit_ == other.lastDigit_ &&
           std::equal(pending_.begin(), pending_.begin() + length_, other.pending_.begin());
  }

 private:
  Fallback BreakOff(Why why, std::uint8_t b);
  Fallback Flush(Why why);
  const Sequence& Read(std::uint8_t letter);

  // Room for the pending text and the byte that breaks it off.
  std::array<std::uint8_t, kMaxPending + 2> pending_{};
  int length_ = 0;
  // The place of the last digit of the pending sequence, -1 if none: a parameter is left
  // to read exactly when a digit stands at or after the place reached.
  int lastDigit_ = -1;
  Sequence sequence_;
  std::array<std::uint8_t, kMaxPending + 2> text_{};
};

}  // namespace vk::ansi

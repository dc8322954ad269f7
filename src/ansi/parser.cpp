#include "ansi/parser.h"

#include <algorithm>

namespace vk::ansi {
namespace {

constexpr bool IsDigit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}

}  // namespace

Fallback Parser::BreakOff(Why why, std::uint8_t b) {
  pending_[static_cast<std::size_t>(length_)] = b;
  const std::size_t n = static_cast<std::size_t>(length_) + 1;
  length_ = 0;
  lastDigit_ = -1;
  return {why, {pending_.data(), n}};
}

Fallback Parser::Flush(Why why) {
  const std::size_t n = static_cast<std::size_t>(length_);
  length_ = 0;
  lastDigit_ = -1;
  return {why, {pending_.data(), n}};
}

// Parameters are read left to right, as many as the command takes: an empty one counts as 0
// while a digit follows somewhere, one of three digits or more ends the reading.
const Sequence& Parser::Read(std::uint8_t letter) {
  Sequence& s = sequence_;
  s.letter = letter;
  s.bare = length_ == 2;
  s.count = 0;
  s.longDigits = {};
  s.text = {};
  s.extent = static_cast<std::size_t>(length_) + 1;
  const int reads = ParametersRead(letter);
  int at = 2;
  while (s.count < reads && lastDigit_ >= at) {
    if (pending_[static_cast<std::size_t>(at)] == ';') {
      ++at;
      s.parameters[static_cast<std::size_t>(s.count++)] = 0;
      continue;
    }
    int digits = 0;
    int value = 0;
    while (digits < 3 && at + digits < length_ &&
           IsDigit(pending_[static_cast<std::size_t>(at + digits)])) {
      value = value * 10 + (pending_[static_cast<std::size_t>(at + digits)] - '0');
      ++digits;
    }
    if (digits == 3) {
      int end = at + 3;
      while (end < length_ && IsDigit(pending_[static_cast<std::size_t>(end)])) ++end;
      // The text is the sequence as it stands: ESC, '[' and what is left of it.
      text_[0] = kEsc;
      text_[1] = '[';
      const auto rest = pending_.begin() + at;
      auto out = std::copy(rest, pending_.begin() + length_, text_.begin() + 2);
      *out++ = letter;
      s.text = {text_.data(), static_cast<std::size_t>(out - text_.begin())};
      s.longDigits = {text_.data() + 2, static_cast<std::size_t>(end - at)};
      break;
    }
    at += digits;
    if (at < length_ && pending_[static_cast<std::size_t>(at)] == ';') ++at;
    s.parameters[static_cast<std::size_t>(s.count++)] = value;
  }
  length_ = 0;
  lastDigit_ = -1;
  return s;
}

}  // namespace vk::ansi

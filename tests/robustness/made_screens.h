#pragma once
// Made-up menu screens for the tests that run the real program over a whole board.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vk::robust {

// "S0001" for screen 1.
inline std::string ScreenName(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "S%04d", n);
  return buf;
}

// Screen n: 0.3 to about 6 KB of colours, moves, boxes and text; every seventh already
// stamped, every eleventh ending inside a sequence.
inline std::vector<std::uint8_t> MakeScreen(int n) {
  std::string s;
  std::uint32_t r = 2654435761u * static_cast<std::uint32_t>(n);
  auto next = [&] { return r = r * 1664525u + 1013904223u, r >> 8; };
  if (n % 7 == 0) s += "\xC1\x08\x8F\x08\x97\x08\xA6\x08\x8A\x08 \x08";  // an earlier stamp
  s += "\x1b[2J";
  int lines = 3 + static_cast<int>(next() % 60);
  for (int i = 0; i < lines; ++i) {
    s += "\x1b[" + std::to_string(1 + next() % 25) + ";" + std::to_string(1 + next() % 70) + "H";
    s += "\x1b[" + std::to_string(next() % 2) + ";" + std::to_string(30 + next() % 8) + ";" +
         std::to_string(40 + next() % 8) + "m";
    s += "\xC9\xCD\xCD\xBB Menu item " + std::to_string(n) + "-" + std::to_string(i) +
         " \xB0\xB1\xB2";
    if (next() % 5 == 0) s += "\x1b[s\x1b[3C\x1b[1A*\x1b[u\x1b[K";
  }
  if (n % 11 == 0) s += "\x1b[1;";
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

}  // namespace vk::robust

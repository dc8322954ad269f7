#pragma once
// Key names that type a text into a field, for the key scripts of these tests.
#include <string>
#include <string_view>

inline std::string Typed(std::string_view text) {
  std::string keys;
  for (char c : text) {
    if (!keys.empty()) keys += ' ';
    keys += c == ' ' ? std::string("Space") : std::string(1, c);
  }
  return keys;
}

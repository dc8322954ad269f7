#pragma once
// Key scripts of the selection tests: a text typed into a field, keys one at a time.
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

inline std::string Typed(std::string_view text) {
  std::string keys;
  for (char c : text) {
    if (!keys.empty()) keys += ' ';
    keys += c == ' ' ? std::string("Space") : std::string(1, c);
  }
  return keys;
}

// One batch per key, so that every key meets a real wait; "Down*3" repeats a key. Esc ends.
inline std::vector<std::string> OneByOne(const std::string& keys) {
  std::vector<std::string> batches;
  std::istringstream in(keys);
  std::string word;
  while (in >> word) {
    std::size_t star = word.find('*');
    int times = star == std::string::npos ? 1 : std::stoi(word.substr(star + 1));
    for (int i = 0; i < times; ++i) batches.push_back(word.substr(0, star));
  }
  batches.push_back("Esc");
  return batches;
}

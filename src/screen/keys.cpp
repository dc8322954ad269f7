#include "screen/keys.h"

#include <stdexcept>

namespace vk::screen {
namespace {

struct Named {
  const char* name;
  Keystroke key;
};

constexpr Named kNamed[] = {
    {"Enter", {13, 28}}, {"Esc", {27, 1}},   {"Tab", {9, 15}}, {"Backspace", {8, 14}},
    {"Space", {32, 57}}, {"Home", {0, 71}},  {"Up", {0, 72}},  {"PgUp", {0, 73}},
    {"Left", {0, 75}},   {"Right", {0, 77}}, {"End", {0, 79}}, {"Down", {0, 80}},
    {"PgDn", {0, 81}},   {"Ins", {0, 82}},   {"Del", {0, 83}}, {"F1", {0, 59}},
    {"F2", {0, 60}},     {"F3", {0, 61}},    {"F4", {0, 62}},  {"F5", {0, 63}},
    {"F6", {0, 64}},     {"F7", {0, 65}},    {"F8", {0, 66}},  {"F9", {0, 67}},
    {"F10", {0, 68}},
};

}  // namespace

std::optional<Keystroke> ParseKey(std::string_view name) {
  for (const Named& n : kNamed)
    if (name == n.name) return n.key;
  if (name.size() == 1) return Keystroke{static_cast<std::uint8_t>(name[0]), 0};
  return std::nullopt;
}

std::string FormatKey(Keystroke key) {
  for (const Named& n : kNamed)
    if (key == n.key) return n.name;
  if (key.ch > 32 && key.ch < 127) return std::string(1, static_cast<char>(key.ch));
  if (key.ch == 0) return "Scan" + std::to_string(key.scan);
  return "Char" + std::to_string(key.ch);
}

std::vector<Keystroke> ParseKeys(std::string_view names) {
  std::vector<Keystroke> keys;
  std::size_t i = 0;
  while (i < names.size()) {
    if (names[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t end = names.find(' ', i);
    if (end == std::string_view::npos) end = names.size();
    std::string_view word = names.substr(i, end - i);
    auto key = ParseKey(word);
    if (!key) throw std::invalid_argument("unknown key name: " + std::string(word));
    keys.push_back(*key);
    i = end;
  }
  return keys;
}

}  // namespace vk::screen

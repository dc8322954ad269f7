/*
 * Translates between keystrokes and their names through one table searched in both directions,
 * with fallbacks for keys outside it. ParseKeys cuts a script at blanks and gives each word to
 * ParseKey, so one unknown word rejects the whole script.
 */
#include "screen/keys.h"

#include <stdexcept>

namespace vk::screen {
namespace {

struct Named {
  const char* name;
  Keystroke key;
};

using stroke::Extended;
using stroke::Function;

constexpr Named kNamed[] = {
    {"Enter", stroke::kEnter},
    {"Esc", stroke::kEsc},
    {"Tab", stroke::kTab},
    {"Backspace", stroke::kBackspace},
    {"Space", stroke::kSpace},
    {"Home", Extended(scan::kHome)},
    {"Up", Extended(scan::kUp)},
    {"PgUp", Extended(scan::kPgUp)},
    {"Left", Extended(scan::kLeft)},
    {"Right", Extended(scan::kRight)},
    {"End", Extended(scan::kEnd)},
    {"Down", Extended(scan::kDown)},
    {"PgDn", Extended(scan::kPgDn)},
    {"Ins", Extended(scan::kIns)},
    {"Del", Extended(scan::kDel)},
    {"F1", Function(1)},
    {"F2", Function(2)},
    {"F3", Function(3)},
    {"F4", Function(4)},
    {"F5", Function(5)},
    {"F6", Function(6)},
    {"F7", Function(7)},
    {"F8", Function(8)},
    {"F9", Function(9)},
    {"F10", Function(10)},
};

}  // namespace

std::optional<Keystroke> ParseKey(std::string_view name) {
  for (const Named& n : kNamed)
    if (name == n.name) return n.key;
  // Table names match whole and case-sensitively; a single byte stands for itself with scan code
  // 0, so "F" gives {70, 0}.
  if (name.size() == 1) return Keystroke{static_cast<std::uint8_t>(name[0]), 0};
  return std::nullopt;
}

std::string FormatKey(Keystroke key) {
  for (const Named& n : kNamed)
    if (key == n.key) return n.name;
  // Only 33 to 126 print as themselves; a bare blank would vanish between names in ParseKeys.
  if (key.ch > 32 && key.ch < 127) return std::string(1, static_cast<char>(key.ch));
  // Scan and Char forms are for reading only: ParseKey does not accept them back.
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

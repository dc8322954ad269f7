#pragma once
// The DOS key codes, and keys by name ("F", "Down", "Enter", "Esc", "F1") for scripts and
// messages.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/screen.h"

namespace vk::screen {

std::optional<Keystroke> ParseKey(std::string_view name);
std::string FormatKey(Keystroke key);
// Blank-separated names; a name that is not known throws std::invalid_argument.
std::vector<Keystroke> ParseKeys(std::string_view names);

// Character codes of the keys that have one, as ReadKey gives them.
namespace code {
constexpr std::uint8_t kBackspace = 8, kTab = 9, kEnter = 13, kEsc = 27, kSpace = 32;
}

// Scan codes of the keys without a character (ReadKey gives 0, then the scan code).
namespace scan {
constexpr std::uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                       kDown = 80, kPgDn = 81, kIns = 82, kDel = 83, kF1 = 59;
}

// Whole keystrokes as the keyboard queue holds them.
namespace stroke {
constexpr Keystroke kBackspace{code::kBackspace, 14}, kTab{code::kTab, 15},
    kEnter{code::kEnter, 28}, kEsc{code::kEsc, 1}, kSpace{code::kSpace, 57};
// A key without a character: 0, then its scan code.
constexpr Keystroke Extended(std::uint8_t scanCode) {
  return {0, scanCode};
}
// F1 to F10.
constexpr Keystroke Function(int n) {
  return Extended(static_cast<std::uint8_t>(scan::kF1 + n - 1));
}
}  // namespace stroke

}  // namespace vk::screen

#pragma once
// Keys by name ("F", "Down", "Enter", "Esc", "F1"), for scripts and messages.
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

// Scan codes of the keys without a character.
namespace scan {
constexpr std::uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                       kDown = 80, kPgDn = 81, kIns = 82, kDel = 83, kF1 = 59;
}

}  // namespace vk::screen

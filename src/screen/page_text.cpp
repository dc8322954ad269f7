/*
 * Formats a page as rows of characters or hexadecimal attributes, and joins both grids for dumps.
 * A cell is two bytes, character first, so both walks use the same index and differ by one byte.
 */
#include "screen/page_text.h"

#include <array>

#include "screen/cp437.h"

namespace vk::screen {
namespace {

// The null character cannot stand in text; every other byte is its code page character.
const std::array<std::string, 256> kText = [] {
  std::array<std::string, 256> text;
  for (int b = 0; b < 256; ++b) text[b] = b == 0 ? " " : Utf8(kCp437[b]);
  return text;
}();

}  // namespace

std::string CharacterRows(const ScreenImage& page, bool raw) {
  std::string out;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      std::uint8_t ch = page[(row * kColumns + column) * 2];
      // Raw bytes may include 10 themselves, so raw rows must be split by width, not at line
      // feeds.
      if (raw)
        out += static_cast<char>(ch);
      else
        out += kText[ch];
    }
    out += '\n';
  }
  return out;
}

std::string AttributeRows(const ScreenImage& page) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      std::uint8_t a = page[(row * kColumns + column) * 2 + 1];
      out += kDigits[a >> 4];
      out += kDigits[a & 15];
    }
    out += '\n';
  }
  return out;
}

std::string PageGrids(const ScreenImage& page) {
  // The character grid already ends in a line feed; one more makes the blank line.
  return CharacterRows(page) + '\n' + AttributeRows(page);
}

}  // namespace vk::screen

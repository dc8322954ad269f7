/*
 * Turns a page of character and attribute byte pairs into UTF-8 text in three forms: bare
 * characters, plain grids of characters and attributes, and characters with terminal colour
 * sequences. The bare and coloured forms walk the cells row by row and translate bytes through the
 * glyph table; the grids come from PageGrids.
 */
#include "picture/picture.h"
#include "screen/cp437.h"
#include "screen/page_text.h"

namespace vk::picture {
namespace {

std::uint8_t CharOf(const screen::ScreenImage& page, int row, int column) {
  return page[(row * screen::kColumns + column) * 2];
}
std::uint8_t AttrOf(const screen::ScreenImage& page, int row, int column) {
  return page[(row * screen::kColumns + column) * 2 + 1];
}

// DOS numbers its colours blue first, the escape sequences red first.
constexpr int kEscapeColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The escape sequence that sets a DOS attribute from scratch.
void AppendAttribute(std::string& out, std::uint8_t attr) {
  // Attribute 0x1E has foreground 6, mapped to 3, background 1, mapped to 4, and the bright bit,
  // so the codes are 0;93;44.
  int fg = kEscapeColour[attr & 0x07];
  int bg = kEscapeColour[(attr >> 4) & 0x07];
  out += "\x1b[0;";
  out += std::to_string((attr & 0x08) ? 90 + fg : 30 + fg);
  out += ';';
  out += std::to_string(40 + bg);
  if (attr & 0x80) out += ";5";
  out += 'm';
}

}  // namespace

std::string PlainText(const screen::ScreenImage& page) {
  std::string out;
  for (int row = 0; row < screen::kRows; ++row) {
    // Trailing blanks are judged by glyph, so 0x00 and 0xFF are trimmed like spaces.
    int end = screen::kColumns;
    while (end > 0 && screen::kCp437Glyphs[CharOf(page, row, end - 1)] == U' ') --end;
    for (int column = 0; column < end; ++column)
      out += screen::Utf8(screen::kCp437Glyphs[CharOf(page, row, column)]);
    out += '\n';
  }
  return out;
}

std::string DumpText(const screen::ScreenImage& page) {
  return screen::PageGrids(page);
}

std::string ColourText(const screen::ScreenImage& page) {
  std::string out;
  for (int row = 0; row < screen::kRows; ++row) {
    for (int column = 0; column < screen::kColumns; ++column) {
      std::uint8_t a = AttrOf(page, row, column);
      // Column 0 needs a sequence even for an unchanged attribute, because the previous row ended
      // with a reset.
      if (column == 0 || a != AttrOf(page, row, column - 1)) AppendAttribute(out, a);
      out += screen::Utf8(screen::kCp437Glyphs[CharOf(page, row, column)]);
    }
    out += "\x1b[0m\n";
  }
  return out;
}

}  // namespace vk::picture

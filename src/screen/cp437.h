#pragma once
// Code page 437 as a terminal shows it: one glyph per byte, including the pictures of the
// control codes 0x01-0x1F and 0x7F. Only the terminal back-end translates; the page keeps
// the bytes.
#include <array>
#include <cstdint>

namespace vk::screen {

// Single-width code points, distinct except for the blanks 0x00, 0x20 and 0xFF (U+0020).
extern const std::array<char32_t, 256> kCp437Glyphs;

// Printable ASCII stand-ins (0x20-0x7E) for terminals that cannot show the glyphs.
extern const std::array<char, 256> kCp437Ascii;

// The byte whose glyph is this code point (a blank gives 0x20); 0 when there is none.
std::uint8_t Cp437FromGlyph(char32_t glyph);

}  // namespace vk::screen

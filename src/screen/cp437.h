#pragma once
// Code page 437: the character of each byte, including the pictures of the control codes
// 0x01-0x1F and 0x7F. The page keeps the bytes; only what shows them translates.
#include <array>
#include <cstdint>
#include <string>

namespace vk::screen {

// The code page as Debian's console-data lists it (0x00 the null character, 0xFF the
// no-break space U+00A0); of its alternates, 0x10 is U+25BA, 0x11 U+25C4, 0xE1 U+00DF.
extern const std::array<char32_t, 256> kCp437;

// As a terminal shows it: kCp437 with 0x00 and 0xFF as U+0020. Single-width code points,
// distinct except for the blanks 0x00, 0x20 and 0xFF.
extern const std::array<char32_t, 256> kCp437Glyphs;

// Printable ASCII stand-ins (0x20-0x7E) for terminals that cannot show the glyphs.
extern const std::array<char, 256> kCp437Ascii;

// The byte whose glyph is this code point (a blank gives 0x20); 0 when there is none.
std::uint8_t Cp437FromGlyph(char32_t glyph);

// The UTF-8 bytes of a code point.
std::string Utf8(char32_t c);

}  // namespace vk::screen

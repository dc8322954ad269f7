#pragma once
// Pictures of a text page: as text for a terminal or a file, and as PNG images drawn with
// an 8x16 console font in the 16 DOS colours.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen/screen.h"

namespace vk::picture {

using Bytes = std::vector<std::uint8_t>;

// ---- Text ---------------------------------------------------------------------------------

// The 25 rows as UTF-8 (code page 437 glyphs), trailing blanks dropped, one line each.
std::string PlainText(const screen::ScreenImage& page);
// The 25 rows of 80 glyphs, a blank line, then 25 rows of attributes as two hex digits per
// cell: the grids tests compare.
std::string DumpText(const screen::ScreenImage& page);
// The 25 rows of 80 cells with escape sequences for the 16 foreground colours, the 8
// backgrounds and blink; every line ends with the attributes reset.
std::string ColourText(const screen::ScreenImage& page);

// ---- Fonts --------------------------------------------------------------------------------

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;
constexpr int kImageWidth = screen::kColumns * kGlyphWidth;  // 640
constexpr int kImageHeight = screen::kRows * kGlyphHeight;   // 400

// 256 glyphs of 8x16 pixels in code page 437 order; row r of glyph g is
// rows[g * 16 + r], the leftmost pixel in the high bit.
struct Font {
  std::uint8_t rows[256 * kGlyphHeight] = {};
};

// The console font read at run time (Debian's console-data; never shipped with us).
inline constexpr std::string_view kDefaultFont = "/usr/share/consolefonts/default8x16.psf.gz";

// A PSF file (version 1 or 2, gzip-compressed or not) of at least 256 glyphs of 8x16.
// Empty on success, else what is wrong with it.
std::string ParseFont(const Bytes& file, Font& font);
// Reads and parses a font file through the file layer; empty or what went wrong.
std::string LoadFont(std::string_view name, Font& font);

// ---- PNG ----------------------------------------------------------------------------------

// Which phase blinking cells show: their characters, or only their background.
enum class Blink { On, Off, Animate };

// The shape of a picture's pixels: None, cells of 8x16 (640x400); NinePixel, cells 9 wide
// as a VGA text mode draws them (720x400); Dos, 8x16 cells 1.35 times as high, rows
// repeated (640x540).
enum class Aspect { None, NinePixel, Dos };
int ImageWidth(Aspect aspect);
int ImageHeight(Aspect aspect);

// A picture of the page with a 16-colour palette, 640x400 unless aspect says otherwise.
// Animate gives an animated PNG of both phases, each held as long as a VGA text mode holds
// it (16 of 70 frames a second), which viewers without animation show in the On phase.
// With ice, the blink bit is a bright background instead (the iCE colours of a SAUCE
// record): nothing blinks.
Bytes EncodePng(const screen::ScreenImage& page, const Font& font, Blink blink, bool ice = false,
                Aspect aspect = Aspect::None);

// The 16 DOS colours as the VGA shows them, 0xRRGGBB.
extern const std::uint32_t kPalette[16];

}  // namespace vk::picture

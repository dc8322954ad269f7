#pragma once
// How a DOS attribute looks on a terminal of a given colour depth. Pure; the terminal
// back-end hands the result to curses.
#include <cstdint>

namespace vk::terminal {

enum class ColourDepth {
  Mono,     // no colours: reverse, bold, underline and blink stand in
  Eight,    // 8 colours: bright foregrounds become bold
  Sixteen,  // 16 colours: bright foregrounds as themselves
};

struct CellStyle {
  short pair = 0;        // colour pair number; 0 is light grey on black (and Mono)
  short foreground = 0;  // curses colour numbers of that pair
  short background = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
  bool operator==(const CellStyle&) const = default;
};

// A DOS colour number (0-15) as a curses colour number.
short CursesColour(int dosColour, ColourDepth depth);

// Colour pairs are numbered compactly: 64 for Eight (TERM=screen has no more), 128 for
// Sixteen; light grey on black takes pair 0, which curses reserves.
int PairsNeeded(ColourDepth depth);
short PairNumber(int foreground, int background, ColourDepth depth);

CellStyle StyleOf(std::uint8_t attr, ColourDepth depth);

}  // namespace vk::terminal

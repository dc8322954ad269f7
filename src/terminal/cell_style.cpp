#include "terminal/cell_style.h"

namespace vk::terminal {
namespace {

// DOS numbers colours blue-first, curses red-first.
constexpr short kCursesOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int kLightGrey = 7;

}  // namespace

short CursesColour(int dosColour, ColourDepth depth) {
  short base = kCursesOrder[dosColour & 7];
  if (depth == ColourDepth::Sixteen && (dosColour & 8)) base += 8;
  return base;
}

int PairsNeeded(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::Sixteen:
      return 16 * 8;
    case ColourDepth::Eight:
      return 8 * 8;
    case ColourDepth::Mono:
      break;
  }
  return 1;
}

short PairNumber(int foreground, int background, ColourDepth depth) {
  if (depth == ColourDepth::Mono) return 0;
  int columns = depth == ColourDepth::Sixteen ? 16 : 8;
  int index = (background & 7) * columns + (foreground & (columns - 1));
  // Swap light grey on black with black on black so that the former is pair 0.
  if (index == kLightGrey)
    index = 0;
  else if (index == 0)
    index = kLightGrey;
  return static_cast<short>(index);
}

CellStyle StyleOf(std::uint8_t attr, ColourDepth depth) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  CellStyle style;
  style.blink = (attr & 0x80) != 0;
  if (depth == ColourDepth::Mono) {
    // As a monochrome adapter shows it: a lit background is reverse video, blue on black
    // is underlined, the intensity bit is bold.
    style.reverse = bg != 0;
    style.underline = bg == 0 && (fg & 7) == 1;
    style.bold = (fg & 8) != 0;
    style.foreground = kCursesOrder[kLightGrey];
    return style;
  }
  style.pair = PairNumber(fg, bg, depth);
  style.foreground = CursesColour(fg, depth);
  style.background = CursesColour(bg, depth);
  style.bold = depth == ColourDepth::Eight && (fg & 8) != 0;
  return style;
}

}  // namespace vk::terminal

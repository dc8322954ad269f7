#pragma once
// curses for this module's sources. Its opaque `struct screen` would clash with our
// namespace of that name; the tag is renamed while the header is read (the functions
// are extern "C", so their linkage does not see the tag).
#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#define screen curses_screen
#include <curses.h>
#undef screen

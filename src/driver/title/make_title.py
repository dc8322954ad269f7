#!/usr/bin/env python3
"""Writes TITLE.ANS, the source of the program's title page (kept in the tree; the build
draws it with the program's own interpreter into the constant page image).

    python3 src/driver/title/make_title.py

Everything is placed with ESC[row;colH, so each piece below reads as where it goes. The
page's bottom-right cell is never written: on row 25 that would scroll the page.
"""

import os

ESC = "\x1b"
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY = range(8)
DARKGREY, LIGHTBLUE, LIGHTGREEN, LIGHTCYAN, LIGHTRED, LIGHTMAGENTA, YELLOW, WHITE = range(8, 16)
SGR_OFFSET = [0, 4, 2, 6, 1, 5, 3, 7]  # screen colour (blue first) to SGR (red first)

PROGRAM_LINE = " Vurnakel - Fast menus compiler for QuickBBS "

FONT = {
    "V": ["██   ██", "██   ██", " ██ ██ ", "  ███  ", "   █   "],
    "U": ["██   ██", "██   ██", "██   ██", "██   ██", " █████ "],
    "R": ["██████ ", "██   ██", "██████ ", "██  ██ ", "██   ██"],
    "N": ["██   ██", "███  ██", "██ █ ██", "██  ███", "██   ██"],
    "A": ["  ███  ", " ██ ██ ", "██   ██", "███████", "██   ██"],
    "K": ["██   ██", "██  ██ ", "█████  ", "██  ██ ", "██   ██"],
    "E": ["███████", "██     ", "█████  ", "██     ", "███████"],
    "L": ["██     ", "██     ", "██     ", "██     ", "███████"],
}


def colour(fg, bg=BLACK):
    """Always from a reset, so each piece stands on its own."""
    codes = [0] + ([1] if fg >= 8 else []) + [30 + SGR_OFFSET[fg & 7]]
    if bg != BLACK:
        codes.append(40 + SGR_OFFSET[bg])
    return ESC + "[" + ";".join(map(str, codes)) + "m"


def at(row, col, text, fg, bg=BLACK):
    assert 1 <= col and col + len(text) - 1 <= 80 and 1 <= row <= 25
    assert (row, col + len(text) - 1) != (25, 80), "would scroll the page"
    return f"{ESC}[{row};{col}H" + colour(fg, bg) + text


def centred(row, text, fg, bg=BLACK):
    return at(row, 1 + (80 - len(text)) // 2, text, fg, bg)


def frame():
    out = [at(1, 1, "╔" + "═" * 78 + "╗", LIGHTBLUE)]
    for row in range(2, 24):
        out.append(at(row, 1, "║", LIGHTBLUE) + at(row, 80, "║", LIGHTBLUE))
    out.append(at(24, 1, "╚" + "═" * 78 + "╝", LIGHTBLUE))
    return out


def big_name(top):
    """VURNAKEL in block letters fading downwards, with a dark drop shadow."""
    word = "VURNAKEL"
    left = 1 + (80 - (len(word) * 9 - 2)) // 2
    shades = [("█", WHITE), ("█", YELLOW), ("█", YELLOW), ("▓", BROWN), ("▒", BROWN)]
    solid = {(top + r, left + 9 * i + k)
             for i, letter in enumerate(word)
             for r, line in enumerate(FONT[letter])
             for k, ch in enumerate(line) if ch != " "}
    out = []
    for row, col in sorted(solid):
        if (row + 1, col + 1) not in solid:
            out.append(at(row + 1, col + 1, "░", DARKGREY))
    for row, col in sorted(solid):
        glyph, fg = shades[row - top]
        out.append(at(row, col, glyph, fg))
    return out


def program_bar(row):
    ramp_in, ramp_out = "░▒▓█", "█▓▒░"
    width = len(ramp_in) + len(PROGRAM_LINE) + len(ramp_out)
    left = 1 + (80 - width) // 2
    return [at(row, left, ramp_in, BLUE),
            at(row, left + 4, PROGRAM_LINE, YELLOW, BLUE),
            at(row, left + 4 + len(PROGRAM_LINE), ramp_out, BLUE)]


def picture(top):
    """ANSI screens in, packed pages and a sorted index out."""
    out = []
    files = ["MAIN.ANS", "FILES.ANS", "BULLETIN.ANS", "GOODBYE.ANS"]
    out.append(at(top, 6, "┌" + "─" * 16 + "┐", CYAN))
    for i, name in enumerate(files):
        out.append(at(top + 1 + i, 6, "│", CYAN) + at(top + 1 + i, 8, name.ljust(15), LIGHTCYAN)
                   + at(top + 1 + i, 23, "│", CYAN))
    out.append(at(top + 5, 6, "└" + "─" * 16 + "┘", CYAN))
    out.append(at(top + 1, 29, "draw · capture · stamp", GREY))
    out.append(at(top + 2, 26, "─" * 27 + "»", LIGHTGREEN))
    out.append(at(top + 3, 26, "─" * 27 + "»", LIGHTGREEN))
    out.append(at(top + 4, 29, "pack · index · sort", GREY))
    out.append(at(top, 56, "┌" + "─" * 18 + "┐", CYAN))
    rows = [("MENUS.VKD", LIGHTCYAN), ("  packed pages", GREY), ("MENUS.VKI", LIGHTCYAN)]
    for i, (text, fg) in enumerate(rows):
        out.append(at(top + 1 + i, 56, "│", CYAN) + at(top + 1 + i, 58, text.ljust(17), fg)
                   + at(top + 1 + i, 75, "│", CYAN))
    out.append(at(top + 4, 56, "│", CYAN) + at(top + 4, 58, "  sorted index".ljust(17), GREY)
               + at(top + 4, 75, "│", CYAN))
    out.append(at(top + 5, 56, "└" + "─" * 18 + "┘", CYAN))
    return out


def title_page():
    out = [ESC + "[0m" + ESC + "[2J" + ESC + "[H"]
    out += frame()
    out += big_name(3)
    out += program_bar(10)
    out += picture(13)
    out.append(centred(20, "Menu screens for the board, compiled for the Vizurare terminal.",
                       GREY))
    out.append(centred(22, "«  one page per screen, found by the stamp it carries  »",
                       DARKGREY))
    out.append(centred(25, "SysOp's tool · 80 x 25 · code page 437", DARKGREY))
    out.append(ESC + "[0m")
    # No line ends: a line feed with the cursor on row 25 (as after writing the frame's last
    # corner) would scroll the page.
    return "".join(out).encode("cp437")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "TITLE.ANS"), "wb") as f:
        f.write(title_page())


if __name__ == "__main__":
    main()

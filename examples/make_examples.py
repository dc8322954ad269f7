#!/usr/bin/env python3
"""Writes the example menu screens of Cobalt Harbour BBS, a made-up QuickBBS board.

Each screen is drawn on an 80x25 canvas of cells in Unicode, then written out as an ANSI
stream in code page 437 with DOS line ends. The outputs are kept in the tree beside this
script, so nothing needs Python to try the compiler:

    python3 examples/make_examples.py        # rewrites examples/*.ANS and examples/LIST
    python3 examples/make_examples.py --check build/tools/pagedump
                                             # draws each with the interpreter, compares

What the interpreter accepts, and so all these screens use: cursor moves ESC[nA/B/C/D,
positions ESC[r;cH, erases ESC[0J/ESC[2J/ESC[K, colours ESC[...m with 0, 1, 5, 30-37 and
40-47, and ESC[s/ESC[u. Writing column 80 moves the cursor to the next row at once, and
doing so on row 25 scrolls the page, so the bottom-right cell is never written.
"""

import os
import random
import re
import subprocess
import sys

ESC = "\x1b"
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY = range(8)
DARKGREY, LIGHTBLUE, LIGHTGREEN, LIGHTCYAN, LIGHTRED, LIGHTMAGENTA, YELLOW, WHITE = range(8, 16)
# Screen colour (blue first) to SGR colour offset (red first); the table is its own inverse.
SGR_OFFSET = [0, 4, 2, 6, 1, 5, 3, 7]

COLUMNS, ROWS = 80, 25
DOUBLE = "╔╗╚╝═║"
SINGLE = "┌┐└┘─│"

BOARD = "Cobalt Harbour BBS"


class Canvas:
    """Rows of cells (character, foreground 0-15, background 0-7, blink), 1-based."""

    def __init__(self, rows=ROWS):
        self.rows = rows
        self.cells = [[(" ", GREY, BLACK, False)] * (COLUMNS + 1) for _ in range(rows + 1)]

    def put(self, row, col, text, fg=GREY, bg=BLACK, blink=False):
        for i, ch in enumerate(text):
            assert 1 <= col + i <= COLUMNS, (row, col, text)
            ch.encode("cp437")  # fails for anything the code page lacks
            self.cells[row][col + i] = (ch, fg, bg, blink)

    def center(self, row, text, fg=GREY, bg=BLACK, left=1, right=COLUMNS, blink=False):
        self.put(row, left + (right - left + 1 - len(text)) // 2, text, fg, bg, blink)

    def fill(self, top, left, bottom, right, ch=" ", fg=GREY, bg=BLACK):
        for row in range(top, bottom + 1):
            self.put(row, left, ch * (right - left + 1), fg, bg)

    def box(self, top, left, bottom, right, fg, bg=BLACK, style=DOUBLE, title=None, title_fg=None):
        tl, tr, bl, br, h, v = style
        self.fill(top + 1, left + 1, bottom - 1, right - 1, " ", fg, bg)
        self.put(top, left, tl + h * (right - left - 1) + tr, fg, bg)
        for row in range(top + 1, bottom):
            self.put(row, left, v, fg, bg)
            self.put(row, right, v, fg, bg)
        self.put(bottom, left, bl + h * (right - left - 1) + br, fg, bg)
        if title:
            self.center(top, f" {title} ", title_fg if title_fg is not None else fg, bg, left, right)

    def hotkey(self, row, col, key, label, bg=BLACK, key_fg=YELLOW, label_fg=LIGHTCYAN):
        """A menu item: [K] Label."""
        self.put(row, col, "[", DARKGREY, bg)
        self.put(row, col + 1, key, key_fg, bg)
        self.put(row, col + 2, "]", DARKGREY, bg)
        self.put(row, col + 4, label, label_fg, bg)


def is_plain_blank(cell):
    """A blank the cleared page already holds: it need not be written."""
    ch, _fg, bg, blink = cell
    return ch == " " and bg == BLACK and not blink


class Emitter:
    """Writes a canvas as an ANSI stream, tracking the cursor and colours the way the
    interpreter will see them, so that the page it draws is the canvas."""

    def __init__(self, canvas, scrolls=False):
        self.canvas = canvas
        self.scrolls = scrolls  # taller than the page: only line ends move down
        self.out = []
        self.row, self.col = 1, 1
        self.saved = None
        self.colour = None  # (fg, bg, blink) last set; None until the first reset
        self.deferred = set()  # cells left out of the first pass, written later

    def raw(self, text):
        self.out.append(text)

    def reset(self):
        self.raw(ESC + "[0m")
        self.colour = (GREY, BLACK, False)

    def clear_screen(self):
        self.raw(ESC + "[2J" + ESC + "[H")
        self.row, self.col = 1, 1

    def set_colour(self, fg, bg, blink):
        want = (fg, bg, blink)
        if want == self.colour:
            return
        bright = fg >= 8
        codes = []
        cur = self.colour
        if cur is None or (cur[0] >= 8 and not bright) or (cur[2] and not blink):
            # Bold and blink only go away with a reset.
            codes.append(0)
            cur = (GREY, BLACK, False)
        if bright and cur[0] < 8:
            codes.append(1)
        if blink and not cur[2]:
            codes.append(5)
        if fg & 7 != cur[0] & 7 or (codes and codes[0] == 0):
            codes.append(30 + SGR_OFFSET[fg & 7])
        if bg != cur[1]:
            codes.append(40 + SGR_OFFSET[bg])
        self.raw(ESC + "[" + ";".join(map(str, codes)) + "m")
        self.colour = want

    def goto(self, row, col):
        """Moves the cursor with line ends, a forward move, or a position."""
        if (row, col) == (self.row, self.col):
            return
        if col == 1 and row > self.row and (self.scrolls or row - self.row <= 3):
            self.raw("\r\n" * (row - self.row))
        elif row == self.row and col > self.col:
            self.raw(f"{ESC}[{col - self.col}C")
        else:
            assert not self.scrolls
            self.raw(f"{ESC}[{row};{col}H")
        self.row, self.col = row, col

    def move(self, row, col):
        """Moves the cursor with the relative moves only (up, down, right, left)."""
        if row < self.row:
            self.raw(f"{ESC}[{self.row - row}A")
        elif row > self.row:
            self.raw(f"{ESC}[{row - self.row}B")
        if col > self.col:
            self.raw(f"{ESC}[{col - self.col}C")
        elif col < self.col:
            self.raw(f"{ESC}[{self.col - col}D")
        self.row, self.col = row, col

    def save(self):
        self.raw(ESC + "[s")
        self.saved = (self.row, self.col)

    def restore(self):
        self.raw(ESC + "[u")
        self.row, self.col = self.saved
        self.saved = None

    def write_cell(self, row, col):
        ch, fg, bg, blink = self.canvas.cells[row][col]
        assert (row, col) == (self.row, self.col)
        assert self.scrolls or (row, col) != (ROWS, COLUMNS), "would scroll the page"
        self.set_colour(fg, bg, blink)
        self.raw(ch)
        if col == COLUMNS:
            self.row, self.col = row + 1, 1
        else:
            self.col = col + 1

    def span(self, row, first, last):
        """Writes cells first..last of a row, stepping over blanks the page already has."""
        cells = self.canvas.cells[row]

        def skippable(c):
            return (row, c) in self.deferred or is_plain_blank(cells[c])

        while last >= first and skippable(last):
            last -= 1
        col = first
        while col <= last:
            if not skippable(col):
                self.goto(row, col)
                self.write_cell(row, col)
                col += 1
                continue
            end = col
            while end + 1 <= last and skippable(end + 1):
                end += 1
            deferred = any((row, c) in self.deferred for c in range(col, end + 1))
            if end - col + 1 >= 4 or deferred:
                self.goto(row, end + 1)  # a forward move over the run
            else:
                for c in range(col, end + 1):  # short runs: plain blanks are cheaper
                    self.goto(row, c)
                    if self.colour is None or self.colour[1] != BLACK or self.colour[2]:
                        fg = cells[c][1] if self.colour is None else self.colour[0]
                        self.set_colour(fg, BLACK, False)
                    self.raw(" ")
                    self.col += 1
            col = end + 1

    def rows(self, first, last, left=1, right=COLUMNS):
        for row in range(first, last + 1):
            if self.row != row or self.col != left:
                self.goto(row, left)
            self.span(row, left, right)

    def finish(self, line_end=True):
        """Ends the file: colours reset and, below the last row, a line end."""
        self.reset()
        if line_end:
            assert self.row < ROWS or self.scrolls
            self.raw("\r\n")
        return "".join(self.out).encode("cp437")


# ---------------------------------------------------------------------------------------
# Screens


def header(c, subtitle, fg=WHITE, bg=BLUE, frame=LIGHTBLUE):
    """Rows 1-3: the board's name and the screen's title in a double frame."""
    c.box(1, 1, 3, COLUMNS, frame, bg)
    c.put(2, 3, "░▒▓", CYAN, bg)
    c.put(2, COLUMNS - 5, "▓▒░", CYAN, bg)
    c.center(2, f"{BOARD}  ·  {subtitle}", fg, bg)


def prompt(c, row, text, key_hint):
    c.put(row, 3, "»", LIGHTGREEN)
    c.put(row, 5, text, WHITE)
    c.put(row, 6 + len(text), key_hint, DARKGREY)


def main_menu():
    c = Canvas()
    header(c, "Main Menu")
    c.center(5, "Welcome aboard! Pick a command by its letter.", GREY)
    c.box(7, 5, 19, 76, LIGHTBLUE, style=SINGLE)
    c.put(7, 8, " Commands ", YELLOW)
    c.put(7, 40, "┬", LIGHTBLUE)
    for row in range(8, 19):
        c.put(row, 40, "│", LIGHTBLUE)
    c.put(19, 40, "┴", LIGHTBLUE)
    left = [("M", "Message areas"), ("F", "File areas"), ("B", "Bulletins"),
            ("N", "New files since last call"), ("D", "Door games")]
    right = [("Y", "Your settings"), ("W", "Who is on line"), ("U", "User list"),
             ("C", "Chat with the sysop"), ("G", "Goodbye (log off)")]
    for i, (key, label) in enumerate(left):
        c.hotkey(9 + 2 * i, 9, key, label)
    for i, (key, label) in enumerate(right):
        c.hotkey(9 + 2 * i, 44, key, label)
    c.put(21, 5, "Node 1 of 2", LIGHTMAGENTA)
    c.put(21, 17, "·", DARKGREY)
    c.put(21, 19, "28800 bps", LIGHTMAGENTA)
    c.put(21, 29, "·", DARKGREY)
    c.put(21, 31, "Time left today: 60 min", LIGHTMAGENTA)
    c.put(21, 62, "Sysop is IN", LIGHTGREEN)
    c.put(22, 5, "─" * 72, BLUE)
    prompt(c, 23, "Main menu - your choice:", "(? for help)")
    e = Emitter(c)
    e.reset()
    e.clear_screen()
    e.rows(1, 23)
    return c, e.finish()


FILE_AREAS = [
    ("Sysop's picks", 212), ("Communications", 388), ("Utilities for DOS", 905),
    ("Archivers and packers", 97), ("Programming", 461), ("Games (shareware)", 734),
    ("Door games", 156), ("ANSI and graphics", 282), ("Text files", 1310),
    ("Disk tools", 208), ("Windows 3.1", 519), ("New uploads", 43),
]


def files_menu():
    c = Canvas()
    header(c, "File Areas", bg=CYAN, frame=LIGHTCYAN)
    total = sum(n for _, n in FILE_AREAS)
    c.put(5, 4, "Areas you may read:", GREY)
    count_text = f"{len(FILE_AREAS)} areas, {total:,} files"
    c.put(5, 24, count_text, YELLOW)
    c.box(6, 4, 21, 77, LIGHTCYAN, style=SINGLE)
    c.put(7, 6, " # ", WHITE)
    c.put(7, 11, "Area", WHITE)
    c.put(7, 39, "Files", WHITE)
    c.put(7, 48, "#", WHITE)
    c.put(7, 53, "Area", WHITE)
    c.put(8, 4, "├" + "─" * 72 + "┤", LIGHTCYAN)
    half = len(FILE_AREAS) // 2
    for i, (name, files) in enumerate(FILE_AREAS):
        row = 9 + 2 * (i % half)
        col = 6 if i < half else 47
        c.put(row, col, f"{i + 1:2}", YELLOW)
        c.put(row, col + 3, "»", DARKGREY)
        c.put(row, col + 5, name, LIGHTCYAN if i < half else LIGHTGREEN)
        if i < half:
            c.put(row, 39, f"{files:5}", CYAN)
        else:
            c.put(row, 71, f"{files:5}", GREEN)
    for row in range(7, 21):
        c.put(row, 45, "│", CYAN)
    c.put(6, 45, "┬", LIGHTCYAN)
    c.put(8, 45, "┼", LIGHTCYAN)
    c.put(21, 45, "┴", LIGHTCYAN)
    c.put(7, 71, "Files", WHITE)
    c.hotkey(23, 4, "L", "List", label_fg=GREY)
    c.hotkey(23, 14, "S", "Search", label_fg=GREY)
    c.hotkey(23, 26, "D", "Download", label_fg=GREY)
    c.hotkey(23, 40, "U", "Upload", label_fg=GREY)
    c.hotkey(23, 52, "Q", "Back to main", label_fg=GREY)
    prompt(c, 24, "Area number or command:", "")
    e = Emitter(c)
    e.reset()
    e.clear_screen()
    # The count goes in last, at the place saved while drawing its line, as a board does
    # when it fills a figure in after the table.
    e.deferred = {(5, 24 + i) for i in range(len(count_text))}
    e.rows(1, 4)
    e.goto(5, 1)
    e.span(5, 1, 23)
    e.goto(5, 24)
    e.save()
    e.rows(6, 24)
    e.restore()
    e.deferred = set()
    e.span(5, 24, 24 + len(count_text) - 1)
    return c, e.finish(line_end=False)


def message_menu():
    c = Canvas()
    header(c, "Message Areas", bg=MAGENTA, frame=LIGHTMAGENTA)
    c.box(5, 2, 18, 39, LIGHTMAGENTA, style=SINGLE, title="Read", title_fg=WHITE)
    c.box(5, 42, 18, 79, LIGHTMAGENTA, style=SINGLE, title="Write", title_fg=WHITE)
    reading = [("R", "Read new messages"), ("A", "Read all in this area"),
               ("S", "Scan subjects"), ("T", "Text search"), ("P", "Personal mail"),
               ("J", "Jump to another area")]
    writing = [("E", "Enter a message"), ("Y", "Reply to last read"),
               ("K", "Kill one of yours"), ("F", "Forward a copy"),
               ("N", "Netmail to the network"), ("O", "Off-line packet")]
    for i, (key, label) in enumerate(reading):
        c.hotkey(7 + 2 * i, 5, key, label, label_fg=LIGHTMAGENTA)
    for i, (key, label) in enumerate(writing):
        c.hotkey(7 + 2 * i, 45, key, label, label_fg=LIGHTMAGENTA)
    c.put(20, 3, "Current area:", GREY)
    c.put(20, 17, "3 ", YELLOW)
    c.put(20, 19, "Harbour Talk", WHITE)
    c.put(20, 33, "(1,204 messages, 17 new)", DARKGREY)
    c.put(21, 3, "Echo areas are sent out nightly at 03:30.", DARKGREY)
    prompt(c, 23, "Message command:", "([Q] to quit)")
    e = Emitter(c)
    e.reset()
    e.clear_screen()
    e.rows(1, 3)
    e.rows(5, 18, 1, 40)
    # Back up to the top of the right-hand box and draw it row by row with moves alone.
    for row in range(5, 19):
        e.move(row, 42)
        e.span(row, 42, 79)
    e.goto(20, 1)
    e.rows(20, 21)
    e.goto(23, 1)
    e.raw(ESC + "[K")  # the prompt line starts clean
    e.span(23, 1, COLUMNS)
    return c, e.finish()


BULLETINS = [
    ("1", "Board rules and what they are for"), ("2", "How to get more download time"),
    ("3", "The file areas and their keepers"), ("4", "Echo mail: areas and moderators"),
    ("5", "Door game high scores this month"), ("6", "Sysop's log: changes to the board"),
    ("7", "Other boards in the area code"), ("8", "Who keeps this place running"),
]


def bulletin_menu():
    c = Canvas()
    header(c, "Bulletins", bg=GREEN, frame=LIGHTGREEN)
    c.center(5, "*** NEW: the door game tournament starts Friday at 20:00! ***", LIGHTRED,
             blink=True)
    c.box(7, 10, 19, 71, LIGHTGREEN, style=DOUBLE, title="Bulletins", title_fg=YELLOW)
    for i, (key, text) in enumerate(BULLETINS):
        row = 8 + i + (i >= 4)
        c.put(row, 14, key, YELLOW)
        c.put(row, 16, "·", DARKGREY)
        c.put(row, 18, text, LIGHTGREEN if i % 2 == 0 else GREEN)
    c.put(12, 11, "─" * 60, GREEN)
    c.put(12, 10, "╟", LIGHTGREEN)
    c.put(12, 71, "╢", LIGHTGREEN)
    c.put(18, 14, "Bulletins 5 and 6 changed since your last call.", DARKGREY)
    c.fill(21, 10, 21, 71, "▄", BLUE)
    c.put(22, 10, " Enter a number to read one, ", WHITE, BLUE)
    c.put(22, 39, "Q", YELLOW, BLUE)
    c.put(22, 40, " to go back to the main menu.      ", WHITE, BLUE)
    c.fill(23, 10, 23, 71, "▀", BLUE)
    prompt(c, 24, "Bulletin:", "")
    e = Emitter(c)
    e.reset()
    e.clear_screen()
    e.rows(1, 24)
    return c, e.finish(line_end=False)


def new_user():
    c = Canvas()
    header(c, "New Caller", bg=RED, frame=LIGHTRED)
    c.box(5, 6, 20, 75, YELLOW, style=SINGLE, title="Welcome", title_fg=WHITE)
    text = [
        (WHITE, "Hello, and welcome to the harbour!"),
        (GREY, ""),
        (GREY, "Before you can look around we need a few things from you: your"),
        (GREY, "real name, your town, and a password you will remember."),
        (GREY, "New callers get 30 minutes a day and may read every message area."),
        (GREY, "Uploads earn download time: one megabyte up buys three down."),
        (GREY, ""),
        (LIGHTCYAN, "Three house rules:"),
        (YELLOW, "  1. Be civil. Argue with ideas, not with people."),
        (YELLOW, "  2. No pirated software, ever. It gets the board shut down."),
        (YELLOW, "  3. One account per person; the sysop checks."),
        (GREY, ""),
        (LIGHTGREEN, "Your account is checked within a day. Enjoy your stay!"),
    ]
    for i, (fg, line) in enumerate(text):
        c.put(6 + i, 9, line, fg)
    c.put(22, 6, "Press", GREY)
    c.put(22, 12, "Enter", WHITE)
    c.put(22, 18, "to fill in the questionnaire, or", GREY)
    c.put(22, 51, "Q", WHITE)
    c.put(22, 53, "to hang up.", GREY)
    e = Emitter(c)
    e.reset()
    e.clear_screen()
    e.rows(1, 3)
    e.goto(5, 1)
    e.raw(ESC + "[0J")  # everything below the header blank, whatever was there
    e.rows(5, 22)
    return c, e.finish()


def goodbye():
    # No page clear: a board shows this below whatever the caller last saw.
    c = Canvas()
    c.box(2, 12, 12, 69, LIGHTBLUE, style=DOUBLE)
    c.center(3, f"Thanks for calling {BOARD}!", WHITE, left=12, right=69)
    c.center(4, "─" * 40, BLUE, left=12, right=69)
    boat = [
        (LIGHTCYAN, "        │▌        "),
        (LIGHTCYAN, "        │█▌       "),
        (WHITE, "        │██▌      "),
        (BROWN, "   ▀▄▄▄▄▄▄▄▄▄▄▀   "),
        (BLUE, "  ░▒▓▒░░▒▓▒░░▒▓▒░ "),
    ]
    for i, (fg, line) in enumerate(boat):
        c.put(5 + i, 16, line, fg)
    c.put(6, 38, "You were on for 42 minutes.", GREY)
    c.put(7, 38, "Messages read: 57", GREY)
    c.put(8, 38, "Files downloaded: 3", GREY)
    c.put(10, 38, "Fair winds - call again!", YELLOW)
    c.center(11, "Sysop: Marla Venn   ·   Node 1 hangs up now", DARKGREY, left=12, right=69)
    e = Emitter(c)
    e.reset()
    e.raw(ESC + "[H")
    e.rows(1, 12)
    return c, e.finish()


BIG_FONT = {
    "C": [" ████ ", "██  ██", "██    ", "██  ██", " ████ "],
    "O": [" ████ ", "██  ██", "██  ██", "██  ██", " ████ "],
    "B": ["█████ ", "██  ██", "█████ ", "██  ██", "█████ "],
    "A": [" ████ ", "██  ██", "██████", "██  ██", "██  ██"],
    "L": ["██    ", "██    ", "██    ", "██    ", "██████"],
    "T": ["██████", "  ██  ", "  ██  ", "  ██  ", "  ██  "],
    "H": ["██  ██", "██  ██", "██████", "██  ██", "██  ██"],
    "R": ["█████ ", "██  ██", "█████ ", "██ ██ ", "██  ██"],
    "U": ["██  ██", "██  ██", "██  ██", "██  ██", " ████ "],
}


def big_word(c, top, word, shades):
    """Block letters, each row in its own (glyph, colour), with a dark drop shadow."""
    width = len(word) * 8 - 2
    left = 1 + (COLUMNS - width) // 2
    solid = set()
    for i, letter in enumerate(word):
        for r, line in enumerate(BIG_FONT[letter]):
            for k, ch in enumerate(line):
                if ch != " ":
                    solid.add((top + r, left + 8 * i + k))
    for row, col in sorted(solid):
        shadow = (row + 1, col + 1)
        if shadow not in solid:
            c.put(shadow[0], shadow[1], "░", DARKGREY)
    for row, col in solid:
        glyph, fg = shades[row - top]
        c.put(row, col, glyph, fg)


def big_logo():
    c = Canvas()
    big_word(c, 2, "COBALT", [("█", WHITE), ("█", LIGHTCYAN), ("█", LIGHTCYAN), ("▓", CYAN),
                              ("▓", CYAN)])
    big_word(c, 9, "HARBOUR", [("█", LIGHTCYAN), ("█", CYAN), ("▓", CYAN), ("▓", LIGHTBLUE),
                               ("▒", LIGHTBLUE)])
    c.center(16, "═══════════  a QuickBBS board at the quiet end of the bay  ═══════════",
             YELLOW)
    c.center(18, "Sysop Marla Venn   ·   two nodes, 24 hours   ·   28800 bps", LIGHTGREEN)
    crests = "  ▄▄▀▀▄▄    " * 7
    c.put(20, 1, crests[:COLUMNS], LIGHTCYAN)
    for row, (fg, bg, pattern) in enumerate([(LIGHTCYAN, BLUE, "▀▄▄▀  ░░ "),
                                             (CYAN, BLUE, "░▒▓▒░  ░ "),
                                             (BLUE, BLACK, "▓▒░ ▒▓█▓▒"),
                                             (BLUE, BLACK, "█▓▒▓█▓▒░▒")]):
        shift = row * 3
        line = (pattern * 12)[shift:shift + COLUMNS]
        c.put(21 + row, 1, line, fg, bg)
    c.center(25, "Press any key to come ashore", GREY, right=COLUMNS - 1)
    e = Emitter(c)
    e.reset()
    e.clear_screen()
    e.rows(1, 25)
    return c, e.finish(line_end=False)


def new_files():
    """A long listing that scrolls: far more than a page, over 64 KB. The page keeps its
    last 25 rows: the end of the list and the closing box."""
    rng = random.Random(437)
    syllables = ["ar", "be", "co", "dex", "fi", "gra", "hy", "jo", "ka", "lum", "mo", "nix",
                 "pa", "qui", "ro", "sta", "tu", "vo", "wi", "zen"]
    extensions = ["ZIP", "ZIP", "ZIP", "ARJ", "LZH", "EXE"]
    kinds = ["disk cache", "text editor", "mail reader", "file manager", "menu system",
             "tetris clone", "ANSI editor", "font pack", "screen saver", "sound driver",
             "calendar", "BBS door", "terminal", "packer front end", "virus scanner",
             "mouse driver", "hex viewer", "maze game", "spreadsheet", "address book"]
    praise = ["small and fast", "with on-line help", "shareware, $15", "freeware",
              "runs in 256K", "needs a 286", "with sources in C", "with Pascal sources",
              "many new options", "bugs fixed", "registered copy", "for EGA/VGA"]
    areas = [name for name, _ in FILE_AREAS]

    lines = []  # (list of (text, fg, bg)) one per row

    def entry_line():
        name = "".join(rng.choice(syllables) for _ in range(3)).upper()[:8]
        ext = rng.choice(extensions)
        size = rng.randint(3, 1400) * 1024 + rng.randint(0, 1023)
        date = f"{rng.randint(1, 12):02}-{rng.randint(1, 28):02}-94"
        version = f"v{rng.randint(1, 4)}.{rng.randint(0, 9)}{rng.choice('0123456789ab')}"
        desc = f"{name.capitalize()} {version}: {rng.choice(kinds)}, {rng.choice(praise)}"
        if len(desc) > 46:
            desc = desc[:desc.rindex(",")]
        return [(f"{name}.{ext}".ljust(13), YELLOW, BLACK), (f"{size:>8}", LIGHTCYAN, BLACK),
                ("  ", GREY, BLACK), (date, GREEN, BLACK), ("  ", GREY, BLACK),
                (desc[:46], GREY, BLACK)]

    def area_line(number, name):
        label = f" Area {number}: {name} "
        return [("──", BLUE, BLACK), (label, WHITE, BLUE), ("─" * (79 - 2 - len(label)), BLUE,
                                                           BLACK)]

    lines.append([("═" * 79, LIGHTBLUE, BLACK)])
    lines.append([(f" New files on {BOARD} since your last call".ljust(79), WHITE, BLUE)])
    lines.append([("═" * 79, LIGHTBLUE, BLACK)])
    lines.append([("Name         ", WHITE, BLACK), ("    Size", WHITE, BLACK),
                  ("  Date      Description", WHITE, BLACK)])
    count = 0
    area = 0
    size_estimate = 0
    while size_estimate < 72000:
        if count % 60 == 0:
            lines.append([])
            lines.append(area_line(area + 1, areas[area % len(areas)]))
            area += 1
        lines.append(entry_line())
        count += 1
        size_estimate += 100
    closing = [
        [("┌" + "─" * 77 + "┐", LIGHTBLUE, BLACK)],
        [("│", LIGHTBLUE, BLACK), (f" End of the list: {count} new files in {area} areas."
                                   .ljust(77), WHITE, BLACK), ("│", LIGHTBLUE, BLACK)],
        [("│", LIGHTBLUE, BLACK), (" Mark files with [T] from the file areas, then [D]"
                                   " to download them all.".ljust(77), GREY, BLACK),
         ("│", LIGHTBLUE, BLACK)],
        [("└" + "─" * 77 + "┘", LIGHTBLUE, BLACK)],
    ]
    lines.append([])
    lines.extend(closing)
    lines.append([("» ", LIGHTGREEN, BLACK), ("Press Enter to go back to the file areas.", WHITE,
                                              BLACK)])
    c = Canvas(rows=len(lines))
    for r, parts in enumerate(lines, start=1):
        col = 1
        for text, fg, bg in parts:
            c.put(r, col, text, fg, bg)
            col += len(text)
        assert col <= COLUMNS  # column 80 stays free: a full row would wrap by itself
    e = Emitter(c, scrolls=True)
    e.reset()
    e.clear_screen()
    e.rows(1, c.rows)
    data = e.finish(line_end=False)
    assert len(data) > 65536, len(data)
    return c, data


SCREENS = {
    "MAIN": main_menu,
    "FILES": files_menu,
    "MESSAGE": message_menu,
    "BULLETIN": bulletin_menu,
    "NEWUSER": new_user,
    "GOODBYE": goodbye,
    "BIGLOGO": big_logo,
    "NEWFILES": new_files,
}


def list_record(name):
    """A list file record: length byte, the name padded to 8 bytes, tag byte 1."""
    assert 1 <= len(name) <= 8 and name == name.upper()
    return bytes([len(name)]) + name.encode("ascii").ljust(8, b"\0") + b"\x01"


def expected_page(canvas):
    """The page a canvas should leave: its last 25 rows as text lines and attribute lines
    (two hex digits per cell, as pagedump prints them). Blanks the page already held when
    the screen began are left out of the attributes ("..")."""
    text, attrs = [], []
    for row in range(max(1, canvas.rows - ROWS + 1), canvas.rows + 1):
        cells = canvas.cells[row][1:]
        text.append("".join(ch for ch, _, _, _ in cells).encode("cp437"))
        attrs.append("".join(".." if is_plain_blank(cell) else
                             f"{cell[1] | cell[2] << 4 | (0x80 if cell[3] else 0):02X}"
                             for cell in cells))
    while len(text) < ROWS:
        text.append(b" " * COLUMNS)
        attrs.append(".." * COLUMNS)
    return text, attrs


def check(pagedump):
    """Draws every screen with the program's interpreter and compares with its canvas."""
    here = os.path.dirname(os.path.abspath(__file__))
    failed = False
    for name, draw in SCREENS.items():
        canvas, _ = draw()
        want_text, want_attrs = expected_page(canvas)
        out = subprocess.run([pagedump, "--raw", "--attrs", os.path.join(here, name + ".ANS")],
                             check=True, capture_output=True).stdout
        lines = out.split(b"\n")
        got_text, got_attrs = lines[:ROWS], [a.decode() for a in lines[ROWS + 1:2 * ROWS + 1]]
        for row in range(ROWS):
            attrs_match = all(w == ".." or w == g for w, g in
                              zip(re.findall("..", want_attrs[row]), re.findall("..", got_attrs[row])))
            if got_text[row] != want_text[row] or not attrs_match:
                print(f"{name}.ANS: row {row + 1} differs")
                failed = True
    print("all screens match their canvas" if not failed else "mismatch")
    return 1 if failed else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        sys.exit(check(sys.argv[2]))
    here = os.path.dirname(os.path.abspath(__file__))
    for name, draw in SCREENS.items():
        with open(os.path.join(here, name + ".ANS"), "wb") as f:
            f.write(draw()[1])
    # In name order, as a directory search would have listed them.
    with open(os.path.join(here, "LIST"), "wb") as f:
        f.write(b"".join(list_record(name) for name in sorted(SCREENS)))


if __name__ == "__main__":
    main()

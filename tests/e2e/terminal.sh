#!/bin/bash
# The terminal back-end end to end: the program and the test-only terminal_probe run in
# a private tmux server, and the panes are read back as text.
# Usage: terminal.sh VURNAKEL PROBE EXAMPLES
set -u
if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed"
  exit 77
fi
vurnakel=$(realpath "$1")
probe=$(realpath "$2")
examples=$(realpath "$3")

# A private server whose socket lives (and goes) with the work directory.
work=$(mktemp -d)
trap 'tm kill-server 2>/dev/null; rm -rf "$work"' EXIT
: >"$work/tmux.conf"
tm() { env LC_ALL=C.UTF-8 TERM=xterm tmux -u -S "$work/tmux.sock" -f "$work/tmux.conf" "$@"; }

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# start NAME COLSxROWS TERM LOCALE PROGRAM...: runs the program in a session of its own,
# in the work directory; its process id goes to NAME.pid. A wrapper compares the tty modes
# before and after ("TTY same"), prints "STATUS n" and then keeps the pane open.
start() {
  local name=$1 size=$2 term=$3 locale=$4
  shift 4
  {
    printf 'cd %q\n' "$work"
    echo 'before=$(stty -g)'
    printf 'sh -c %q %q env TERM=%q LC_ALL=%q' 'echo $$ >"$0"; exec "$@"' "$work/$name.pid" \
      "$term" "$locale"
    printf ' %q' "$@"
    echo
    echo 'status=$?'
    echo 'if [ "$(stty -g)" = "$before" ]; then echo "TTY same"; else echo "TTY changed"; fi'
    echo 'echo "STATUS $status"'
    echo 'exec sleep 600'
  } >"$work/$name.sh"
  tm new-session -d -s "$name" -x "${size%x*}" -y "${size#*x}" "bash $work/$name.sh"
}

program_pid() { cat "$work/$1.pid"; }
pane() { tm capture-pane -J -p -t "$1" | sed 's/ *$//'; }  # wrapped rows joined
pane_line() { pane "$1" | sed -n "$2p"; }
# alternate screen, cursor shown, cursor keys and keypad in application mode
modes() { tm display -p -t "$1" '#{alternate_on} #{cursor_flag} #{keypad_cursor_flag} #{keypad_flag}'; }
send() {
  local name=$1
  shift
  tm send-keys -t "$name" "$@"
}

# wait_gone NAME TEXT: polls the pane until TEXT no longer shows (10 s at most).
wait_gone() {
  local i
  for ((i = 0; i < 200; i++)); do
    pane "$1" | grep -qF -- "$2" || return 0
    sleep 0.05
  done
  fail "$1: \"$2\" did not go"
  return 1
}

# wait_for NAME TEXT: polls the pane until TEXT shows (10 s at most).
wait_for() {
  local i
  for ((i = 0; i < 200; i++)); do
    pane "$1" | grep -qF -- "$2" && return 0
    sleep 0.05
  done
  fail "$1: \"$2\" did not appear; the pane shows:"
  pane "$1"
  return 1
}

expect_eq() {  # WHAT GOT WANTED
  [ "$2" = "$3" ] || fail "$1: got \"$2\", wanted \"$3\""
}

# The program's end as the pane shows it: closing lines on the normal screen, tty modes
# and terminal modes as before.
expect_end() {  # NAME STATUS FIRST-LINE...
  local name=$1 status=$2
  shift 2
  wait_for "$name" "STATUS " || return
  local want
  want=$(printf '%s\n' "$@" "TTY same" "STATUS $status")
  expect_eq "$name: end" "$(pane "$name" | head -n $(($# + 2)))" "$want"
  expect_eq "$name: modes after the end" "$(modes "$name")" "0 1 0 0"
}

glyphs_row1='☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂  |'
glyphs_row2='░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀■|'

# --- The program's own end: the title page waits for a key, Esc on the menu bar leads to
# the farewell, which stands on the restored normal screen with its two line ends.
start farewell 80x25 xterm-256color C.UTF-8 "$vurnakel"
if wait_for farewell "Vurnakel"; then
  send farewell Space
  wait_for farewell "Quit" && send farewell Escape
fi
expect_end farewell 0 "Thanks For Using Vurnakel !!!" ""

# --- --help and --version alone answer at once on a terminal as well: the same text as
# without one, no title page, nothing to press, the terminal as it was. Also with only
# standard output piped.
mapfile -t help_lines < <("$vurnakel" --help </dev/null)
start helpoption 80x30 xterm-256color C.UTF-8 "$vurnakel" --help
expect_end helpoption 0 "${help_lines[@]}"
version=$("$vurnakel" --version </dev/null)
start version 80x25 xterm-256color C.UTF-8 "$vurnakel" --version
expect_end version 0 "$version"
start versionpiped 80x25 xterm-256color C.UTF-8 bash -c '"$0" --version | cat' "$vurnakel"
expect_end versionpiped 0 "$version"

# --- Help from the menu bar: its text in the window, any key closes it, Q says goodbye.
start help 80x25 xterm-256color C.UTF-8 "$vurnakel"
if wait_for help "Vurnakel" && send help Space && wait_for help "Quit"; then
  send help H
  if wait_for help "Read the docs for further information."; then
    expect_eq "help: row 14" "$(pane_line help 14)" \
      "│ VURNAKEL <data files name> <path to ansi files> <list file name>          │░░│"
    send help F1
    wait_for help "Quit" && send help Q
  fi
fi
expect_end help 0 "Thanks For Using Vurnakel !!!" ""

# --- Glyphs, colours and keys, at the exact size and larger; in a C locale the back-end
# switches to C.UTF-8 itself. 16 colours give bright colours, 8 colours give bold.
#      name    size   TERM            locale   SGR of cells 0x4F and 0x8C in row 3
cases=(
  "exact   80x25  xterm-256color  C.UTF-8  "$'\e[97m\e[41mColour\e[5m\e[91m\e[40mColour'
  "larger  100x30 screen          C        "$'\e[37m\e[41mColour\e[5m\e[31m\e[40mColour'
)
for c in "${cases[@]}"; do
  read -r name size term locale sgr <<<"$c"
  start "$name" "$size" "$term" "$locale" "$probe"
  wait_for "$name" "READY" || continue
  expect_eq "$name: row 1" "$(pane_line "$name" 1)" "$glyphs_row1"
  expect_eq "$name: row 2" "$(pane_line "$name" 2)" "$glyphs_row2"
  expect_eq "$name: row 3" "$(pane_line "$name" 3)" "ColourColourColourColourColour"
  tm capture-pane -e -p -t "$name" | sed -n 3p | grep -qF -- "$sgr" ||
    fail "$name: colours of row 3: $(tm capture-pane -e -p -t "$name" | sed -n 3p | cat -v)"
  expect_eq "$name: modes while running" "$(modes "$name" | cut -d' ' -f1-2)" "1 0"
  send "$name" Left Right Up Down Home End PPage NPage IC DC F1 F10 BSpace Enter Tab a
  send "$name" -l 'é╔'
  send "$name" Escape
  expect_end "$name" 0 "KEYS 0 75 0 77 0 72 0 80 0 71 0 79 0 73 0 81 0 82 0 83 0 59 0 68 8 13 9 97 130 201 27"
done

# --- A signal ends the program with 128 + its number and gives the terminal back.
for sig in TERM HUP INT QUIT; do
  name="sig$sig"
  start "$name" 80x25 xterm-256color C.UTF-8 "$probe"
  wait_for "$name" "READY" || continue
  pid=$(pane_line "$name" 4 | sed -n 's/^READY \([0-9][0-9]*\).*/\1/p')
  kill -s "$sig" "$pid"
  expect_end "$name" $((128 + $(kill -l "$sig"))) "KEYS"
done

# --- A second signal before the first is answered (the program busy, not drawing): the
# handler itself gives the terminal back and ends with the status of the signal handled
# first (no "KEYS" line: the program did not unwind). Both are made pending while the
# probe is stopped; which one the kernel hands over first is its own affair. (A hang-up
# would not do as the second: it is never counted twice.)
start busy 80x25 xterm-256color C.UTF-8 "$probe"
if wait_for busy "READY"; then
  pid=$(pane_line busy 4 | sed -n 's/^READY \([0-9][0-9]*\).*/\1/p')
  kill -s STOP "$pid"
  kill -s INT "$pid"
  kill -s TERM "$pid"
  kill -s CONT "$pid"
  if wait_for busy "STATUS "; then
    end=$(pane busy | head -n 2)
    [ "$end" = "$(printf 'TTY same\nSTATUS 130')" ] || [ "$end" = "$(printf 'TTY same\nSTATUS 143')" ] ||
      fail "busy: end: got \"$end\""
  fi
  expect_eq "busy: modes after the end" "$(modes busy)" "0 1 0 0"
fi

# --- Too small a terminal shows a notice until it is resized; the resize redraws.
start small 60x20 xterm-256color C.UTF-8 "$probe"
if wait_for small "Please enlarge the terminal to at least 80x25"; then
  tm resize-window -t small -x 80 -y 25
  wait_for small "READY" && expect_eq "small: row 1 after the resize" "$(pane_line small 1)" "$glyphs_row1"
  send small Escape
  expect_end small 0 "KEYS 27"
fi

# --- LINES and COLUMNS left in the environment at another size: the terminal's own size
# counts, smaller or larger than they say.
start stalesmall 90x28 xterm-256color C.UTF-8 env LINES=10 COLUMNS=40 "$vurnakel"
if wait_for stalesmall "Vurnakel"; then
  expect_eq "stalesmall: no notice" "$(pane stalesmall | grep -c 'Please enlarge')" "0"
  send stalesmall Space
  wait_for stalesmall "Quit" && send stalesmall Escape
fi
expect_end stalesmall 0 "Thanks For Using Vurnakel !!!" ""
start stalelarge 60x20 xterm-256color C.UTF-8 env LINES=50 COLUMNS=200 "$probe"
if wait_for stalelarge "Please enlarge the terminal to at least 80x25"; then
  tm resize-window -t stalelarge -x 80 -y 25
  wait_for stalelarge "READY" && send stalelarge Escape
  expect_end stalelarge 0 "KEYS 27"
fi

# --- In 40 columns the notice comes on two lines, whole.
start narrow 40x20 xterm-256color C.UTF-8 "$probe"
if wait_for narrow "to at least 80x25"; then
  expect_eq "narrow: notice" "$(pane narrow | head -n 2)" \
    "$(printf 'Please enlarge the terminal\nto at least 80x25')"
  tm resize-window -t narrow -x 80 -y 25
  wait_for narrow "READY" && send narrow Escape
  expect_end narrow 0 "KEYS 27"
fi

# --- The program ended by a signal says so, with the line a run without a terminal prints.
start sigline 80x25 xterm-256color C.UTF-8 "$vurnakel"
if wait_for sigline "Vurnakel - Fast menus compiler"; then
  kill -s TERM "$(program_pid sigline)"
  expect_end sigline 143 "Vurnakel stopped by signal 15."
fi

# --- A command-line run in 80x24 (screen's and tmux's default size): nobody is asked to
# enlarge anything. What fits of each page is shown, and the run finishes.
mkdir "$work/ansi" && cp "$examples"/*.ANS "$work/ansi/"
screens=$(ls "$examples"/*.ANS | wc -l)
start rows24 80x24 xterm-256color C.UTF-8 "$vurnakel" ROWS24 ansi "$examples/LIST"
wait_for rows24 "Vurnakel - Fast menus compiler"  # the title page, rows 1 to 24 of it
# The count line, as without a terminal, once the terminal is given back.
expect_end rows24 0 "$screens screens compiled into ROWS24.vkd and ROWS24.vki; 0 passed over" \
  "Thanks For Using Vurnakel !!!" ""
expect_eq "rows24: index" "$(stat -c %s "$work/ROWS24.vki" 2>&1)" $((8 * screens))

# A run by hand with a missing and a read-only screen: once the terminal is given back,
# the same passed-over lines and count line as a run nobody watches.
mkdir "$work/byhand"
cp "$examples/MAIN.ANS" "$work/byhand/MAIN.ANS"
cp "$examples/FILES.ANS" "$work/byhand/FILES.ANS"
chmod 444 "$work/byhand/FILES.ANS"
python3 - "$work/BYHANDLIST" MAIN GONE FILES <<'PY'
import sys
with open(sys.argv[1], 'wb') as f:
    for n in sys.argv[2:]:
        f.write(bytes([len(n)]) + n.encode().ljust(8, b'\0') + b'\1')
PY
start byhand 80x25 xterm-256color C.UTF-8 "$vurnakel" BYHAND byhand BYHANDLIST
expect_end byhand 0 "Passed over GONE.ANS (byhand/GONE.ans): not found" \
  "Passed over FILES.ANS (byhand/FILES.ANS): no write permission" \
  "1 screen compiled into BYHAND.vkd and BYHAND.vki; 2 passed over" \
  "Thanks For Using Vurnakel !!!" ""

# --- A terminal that cannot show the program, known (dumb) or not: the interactive mode
# says so on standard error and ends with 1, touching nothing; a command-line run goes on
# as it would without a terminal.
# The files of the run, apart from the test's own (the wrappers and their pid files).
files() { ls -la --time-style=full-iso "$work" "$work/ansi" | grep -v -e '\.sh$' -e '\.pid$' -e ' \.\.\?$' -e '^total '; }
for term in dumb vk-unknown-terminal; do
  before=$(files)
  start "blind-$term" 80x25 "$term" C.UTF-8 "$vurnakel"
  expect_end "blind-$term" 1 \
    "This terminal (TERM=$term) cannot show Vurnakel; start it in a full-screen terminal."
  expect_eq "blind-$term: files" "$(files)" "$before"
  start "run-$term" 80x25 "$term" C.UTF-8 "$vurnakel" BLIND ansi "$examples/LIST"
  expect_end "run-$term" 0 "$screens screens compiled into BLIND.vkd and BLIND.vki; 0 passed over" \
    "Thanks For Using Vurnakel !!!" ""
  expect_eq "run-$term: index" "$(stat -c %s "$work/BLIND.vki" 2>&1)" $((8 * screens))
  rm -f "$work"/BLIND.*
done

# --- Closing the terminal window during a Compile: the hang-up comes twice (the shell
# forwards one, the kernel sends its own). The run still ends cleanly, with its line and
# 129, leaving no temporary beside the screens or the outputs and no output pair.
mkdir "$work/big"
(cd "$work" && python3 - "$examples/NEWFILES.ANS" <<'PY'
import sys
body = open(sys.argv[1], 'rb').read()
with open('BIGLIST', 'wb') as f:
    for i in range(1500):
        name = 'S%04d' % i
        open('big/%s.ANS' % name, 'wb').write(body + name.encode())
        f.write(bytes([len(name)]) + name.encode().ljust(8, b'\0') + b'\1')
PY
)
start hangup 80x25 xterm-256color C.UTF-8 "$vurnakel" BIG big BIGLIST
for ((i = 0; i < 400; i++)); do  # until the first screens carry their stamps
  [ "$(head -c 2 "$work/big/S0000.ANS" | od -An -tx1 | tr -d ' ')" != "1b5b" ] && break
  sleep 0.05
done
pid=$(program_pid hangup)
kill -s HUP "$pid"
kill -s HUP "$pid"
expect_end hangup 129 "Vurnakel stopped by signal 1."
expect_eq "hangup: temporaries" "$(ls -A "$work/big" | grep -v '\.ANS$'; ls -A "$work" | grep '^\.BIG')" ""
expect_eq "hangup: no outputs, no lock file" "$(ls "$work" | grep '^BIG\.')" ""

# --- The page reaches the terminal before long file work, tried on a slow disk: strace
# holds system calls, and the program runs unchanged.
# stamped FILE: the file starts with an identity stamp (backspaces at offsets 1 and 3).
stamped() { [ "$(od -An -tx1 -j1 -N3 "$1" | tr -d ' ')" = "08$(od -An -tx1 -j2 -N1 "$1" | tr -d ' ')08" ]; }
if ! command -v strace >/dev/null 2>&1; then
  fail "strace is not installed (scripts/setup installs it)"
elif ! strace -qq -o /dev/null true 2>/dev/null; then
  echo "NOTE: strace may not trace here; the slow-disk checks are left out"
else
  # LeakSanitizer cannot work under a tracer: a sanitizer build leaves leaks to the rest.
  traced=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq -o /dev/null)
  # "Sorting...Please Wait..." stands while the sorted index is put in place: the renames of
  # the output pair are held (renameat from the 4th on: the three unstamped screens' come
  # first).
  mkdir "$work/slow"
  cp "$examples/MAIN.ANS" "$examples/FILES.ANS" "$examples/BULLETIN.ANS" "$work/slow/"
  python3 - "$work/SLOWLIST" MAIN FILES BULLETIN <<'PY'
import sys
with open(sys.argv[1], 'wb') as f:
    for n in sys.argv[2:]:
        f.write(bytes([len(n)]) + n.encode().ljust(8, b'\0') + b'\1')
PY
  start sorting 80x25 xterm-256color C.UTF-8 "${traced[@]}" -e trace=renameat \
    -e inject=renameat:delay_enter=1500000:when=4+ "$vurnakel" SLOW slow SLOWLIST
  if wait_for sorting "Sorting...Please Wait..."; then
    [ -e "$work/SLOW.vkd" ] || [ -e "$work/SLOW.vki" ] && fail "sorting: the pair was in place already"
    [[ "$(pane_line sorting 11)" == *"│ Sorting...Please Wait...              │"* ]] ||
      fail "sorting: row 11: $(pane_line sorting 11)"
  fi
  expect_end sorting 0 "3 screens compiled into SLOW.vkd and SLOW.vki; 0 passed over" \
    "Thanks For Using Vurnakel !!!" ""
  expect_eq "sorting: index" "$(stat -c %s "$work/SLOW.vki" 2>&1)" 24

  # Remove: each "Removing Code From:" line stands while its file is held (every rename is);
  # the file still has its stamp then, the ones before it have lost theirs. Told by size
  # alone: opening a screen that is being put in place waits until it is in place.
  stamped_by_size() {
    [ "$(stat -c %s "$work/slow/$1.ANS")" -eq $(($(stat -c %s "$examples/$1.ANS") + 12)) ]
  }
  start remove 80x25 xterm-256color C.UTF-8 "${traced[@]}" -e trace=rename,renameat,renameat2 \
    -e inject=rename,renameat,renameat2:delay_enter=1500000 "$vurnakel"
  if wait_for remove "Vurnakel" && send remove Space && wait_for remove "Quit"; then
    send remove F
    wait_for remove "Enter Full Data Files Name" && send remove -l SLOW && send remove Enter
    send remove -l slow && send remove Enter
    # Keys waiting when the menu bar comes back are discarded: the dialog must be gone.
    wait_gone remove "Enter Full Data Files Name" && send remove R
    wait_for remove "Remove The Code From All Tagged Ansi Files ?" && send remove y
    shown=()
    for name in BULLETIN FILES MAIN; do
      wait_for remove "Removing Code From: $name " || break
      stamped_by_size "$name" || fail "remove: $name lost its stamp before its line showed"
      for before in "${shown[@]}"; do
        stamped_by_size "$before" && fail "remove: $before still stamped under $name's line"
      done
      shown+=("$name")
    done
    expect_eq "remove: lines seen" "${shown[*]}" "BULLETIN FILES MAIN"
    wait_gone remove "Removing Code From:" && send remove Q
  fi
  expect_end remove 0 "Thanks For Using Vurnakel !!!" ""
  for name in BULLETIN FILES MAIN; do
    cmp -s "$work/slow/$name.ANS" "$examples/$name.ANS" || fail "remove: $name not as it was"
  done
fi

# --- The title page's check guards the bytes that are shown. The binary is patched at
# each place that holds the page's program line (an optimiser may have made more than
# one copy); each patched binary must refuse to start or show the page unpatched.
offsets=$(python3 - "$vurnakel" <<'PY'
import re, sys
data = open(sys.argv[1], 'rb').read()
line = b' Vurnakel - Fast menus compiler for QuickBBS '
pattern = b''.join(re.escape(bytes([c])) + b'.' for c in line)
print(' '.join(str(m.start() + 2 * line.index(b'r')) for m in re.finditer(pattern, data, re.S)))
PY
)
[ -n "$offsets" ] || fail "title: the program line is not in the binary"
for offset in $offsets; do
  patched="$work/patched-$offset"
  python3 - "$vurnakel" "$patched" "$offset" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
data[int(sys.argv[3])] = ord('X')
open(sys.argv[2], 'wb').write(data)
PY
  chmod +x "$patched"
  start "title-$offset" 80x25 xterm-256color C.UTF-8 "$patched"
  seen=""
  for ((i = 0; i < 200; i++)); do
    shown=$(pane "title-$offset")
    case "$shown" in
      *"VuXnakel"*) seen=patched ;;
      *"title page is damaged"*) seen=refused ;;
      *"Vurnakel - Fast menus"*) seen=unpatched ;;
    esac
    [ -n "$seen" ] && break
    sleep 0.05
  done
  [ "$seen" = refused ] || [ "$seen" = unpatched ] ||
    fail "title-$offset: a patched title page passed the check (${seen:-nothing shown})"
  [ "$seen" = refused ] || kill -s TERM "$(program_pid "title-$offset")"
  wait_for "title-$offset" "STATUS "
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all terminal checks passed"

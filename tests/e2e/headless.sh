#!/usr/bin/env bash
# The real binary without a terminal, as cron runs it: the example screens compile and the
# run says so on standard output, screens passed over are named on standard error, a
# scripted interactive session ends in the farewell, bad input leaves a trace on standard
# error, and SIGTERM mid-run ends with 143 and nothing half-written.
set -u
vurnakel=$(realpath "$1")
examples=$(realpath "$2")
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_eq() { [ "$2" = "$3" ] || fail "$1: got [$2], wanted [$3]"; }
# expect_bytes WHAT FILE TEXT: the file holds exactly TEXT (printf escapes), line ends too.
expect_bytes() {
  printf "$3" >"$2.wanted"
  cmp -s "$2" "$2.wanted" || fail "$1: got [$(od -c "$2")], wanted [$(od -c "$2.wanted")]"
}
# list_file FILE NAME...: a list file naming these screens, all tagged.
list_file() {
  python3 - "$@" <<'PY'
import sys
with open(sys.argv[1], 'wb') as f:
    for n in sys.argv[2:]:
        f.write(bytes([len(n)]) + n.encode().ljust(8, b'\0') + b'\1')
PY
}
farewell='Thanks For Using Vurnakel !!!\n\n'

cd "$work"
mkdir ansi && cp "$examples"/*.ANS ansi/

# Compiling the examples: the count and the farewell on standard output, nothing on
# standard error.
screens=$(ls "$examples"/*.ANS | wc -l)
"$vurnakel" MENUS ansi "$examples/LIST" </dev/null >out.txt 2>err.txt
expect_eq "compile status" "$?" 0
expect_bytes "compile stdout" out.txt \
  "$screens screens compiled into MENUS.vkd and MENUS.vki; 0 passed over\n$farewell"
expect_bytes "compile stderr" err.txt ""
expect_eq "index size" "$(stat -c %s MENUS.vki)" $((8 * screens))

# Two listed screens missing and one read-only: each named on standard error with the path
# looked up and why, the count on standard output, exit code 0; the read-only one as it was.
mkdir board
cp "$examples/MAIN.ANS" board/main.ans
cp "$examples/FILES.ANS" board/FILES.ANS
cp "$examples/BULLETIN.ANS" board/BULLETIN.ANS
chmod 444 board/BULLETIN.ANS
list_file BOARDLIST MAIN GONE BULLETIN FILES ALSOGONE
"$vurnakel" BOARD board BOARDLIST </dev/null >out.txt 2>err.txt
expect_eq "passed over: status" "$?" 0
expect_bytes "passed over: stderr" err.txt \
  "Passed over GONE.ANS (board/GONE.ans): not found\n\
Passed over BULLETIN.ANS (board/BULLETIN.ANS): no write permission\n\
Passed over ALSOGONE.ANS (board/ALSOGONE.ans): not found\n"
expect_bytes "passed over: stdout" out.txt \
  "2 screens compiled into BOARD.vkd and BOARD.vki; 3 passed over\n$farewell"
cmp -s board/BULLETIN.ANS "$examples/BULLETIN.ANS" || fail "passed over: the read-only screen changed"
expect_eq "passed over: index size" "$(stat -c %s BOARD.vki)" 16

# Interactive mode from a script: a key past the title, Help, a key, Quit. The log says
# first why the menus run.
printf 'xHxq' | "$vurnakel" >out.txt 2>err.txt
expect_eq "script status" "$?" 0
expect_bytes "script stdout" out.txt "$farewell"
expect_bytes "script stderr" err.txt \
  "vurnakel: 0 parameters given, not 3: running the menus with keys from standard input\n"
# End of input reads as Esc, so an empty script ends too; so does a cron line with a
# parameter too few.
"$vurnakel" </dev/null >out.txt 2>&1
expect_eq "empty script" "$?:$(tail -n 2 out.txt)" "0:Thanks For Using Vurnakel !!!"
"$vurnakel" MENUS ansi </dev/null >out.txt 2>err.txt
expect_eq "two parameters: status" "$?" 0
expect_bytes "two parameters: stdout" out.txt "$farewell"
expect_bytes "two parameters: stderr" err.txt \
  "vurnakel: 2 parameters given, not 3: running the menus with keys from standard input\n"

# --help and --version alone answer at once, in a pipe and whatever standard input holds,
# with the same text as into a file.
"$vurnakel" --help </dev/null >help.txt 2>err.txt
expect_eq "help status" "$?:$(cat err.txt)" "0:"
expect_eq "help first line" "$(head -n 1 help.txt)" \
  "Usage: vurnakel <data files name> <path to ansi files> <list file name>"
printf 'xHxq' | "$vurnakel" --help 2>err.txt | cat >piped.txt
expect_eq "help in a pipe" "${PIPESTATUS[1]}:$(cat err.txt)" "0:"
cmp -s help.txt piped.txt || fail "help in a pipe: $(diff help.txt piped.txt)"
printf 'q' | "$vurnakel" --version 2>err.txt | cat >piped.txt
expect_eq "version in a pipe" "${PIPESTATUS[1]}:$(cat err.txt)" "0:"
grep -qxE 'vurnakel [0-9]+(\.[0-9]+)+' piped.txt || fail "version in a pipe: [$(cat piped.txt)]"

# A missing list file: what failed and why, the fatal message on standard error, exit code 0.
"$vurnakel" MENUS ansi NOLIST </dev/null >out.txt 2>err.txt
expect_eq "no list status" "$?" 0
expect_bytes "no list stderr" err.txt \
  "Error 2 at opening NOLIST (NOLIST: not found).\nFatal Error - Can Not Open List File !!!\n\n"
# A data file that cannot be created: what failed and why, the notice on standard error,
# then the farewell.
"$vurnakel" nodir/MENUS ansi "$examples/LIST" </dev/null >out.txt 2>err.txt
expect_bytes "create stderr" err.txt \
  "Error 3 at locking nodir/MENUS.vkd (nodir/MENUS.vkd: no such directory).\nFatal Error - Can Not Create Data Files !!!\n"
expect_bytes "create stdout" out.txt "$farewell"

# An empty list name is a list that cannot be opened; nothing is made, the run's lock neither.
mkdir emptylist && cd emptylist
"$vurnakel" MENUS ../ansi "" </dev/null >out.txt 2>err.txt
expect_eq "empty list name: status" "$?" 0
expect_bytes "empty list name: stderr" err.txt \
  'Error 2 at opening  ("": no file can have this name).\nFatal Error - Can Not Open List File !!!\n\n'
expect_bytes "empty list name: stdout" out.txt ""
expect_eq "empty list name: made" "$(ls -A | grep -v '\.txt' | tr '\n' ' ')" ""
cd ..
# An empty data files name: the notice that they cannot be made, then the farewell.
mkdir emptydata && cd emptydata
"$vurnakel" "" ../ansi "$examples/LIST" </dev/null >out.txt 2>err.txt
expect_eq "empty data name: status" "$?" 0
expect_bytes "empty data name: stderr" err.txt \
  'Error 3 at locking .vkd (".vkd": no file can have this name).\nFatal Error - Can Not Create Data Files !!!\n'
expect_bytes "empty data name: stdout" out.txt "$farewell"
expect_eq "empty data name: made" "$(ls -A | grep -v '\.txt' | tr '\n' ' ')" ""
cd ..
# A missing ANSI directory: one line naming it and why, then the message, exit code 0.
"$vurnakel" NODIR nosuchdir "$examples/LIST" </dev/null >out.txt 2>err.txt
expect_eq "no directory: status" "$?" 0
expect_bytes "no directory: stderr" err.txt \
  'Error 3 at opening nosuchdir\\ (nosuchdir: not found).\nNo Ansi Files Found - Data Files Not Created !!!\n\n'
expect_bytes "no directory: stdout" out.txt ""
# The lock is the outputs' directory's: a link where a lock file used to be is nobody's
# lock, left alone as it is, and the run compiles.
ln -s /etc/passwd HOSTILE.lck
"$vurnakel" HOSTILE ansi "$examples/LIST" </dev/null >out.txt 2>err.txt
expect_eq "hostile lock: status" "$?" 0
expect_bytes "hostile lock: stderr" err.txt ""
[ -s HOSTILE.vkd ] && [ -s HOSTILE.vki ] || fail "hostile lock: no data files were made"
expect_eq "hostile lock: left alone" "$(readlink HOSTILE.lck)" /etc/passwd

# Control bytes in the parameters are written as \xHH in every line that names them: the
# count line, the passed-over lines and a runtime error.
cp -r ansi $'an\x1bsi'
list_file ESCLIST MAIN GONE
"$vurnakel" $'ME\x1bNUS' $'an\x1bsi' ESCLIST </dev/null >out.txt 2>err.txt
expect_eq "control bytes: status" "$?" 0
expect_bytes "control bytes: stdout" out.txt \
  '1 screen compiled into ME\\x1BNUS.vkd and ME\\x1BNUS.vki; 1 passed over\n'"$farewell"
expect_bytes "control bytes: stderr" err.txt 'Passed over GONE.ANS (an\\x1Bsi/GONE.ans): not found\n'
list_file ESCLIST3 MAIN GONE MAIN && head -c 25 ESCLIST3 >$'L\x1bST'
"$vurnakel" MENUS ansi $'L\x1bST' </dev/null >out.txt 2>err.txt
expect_eq "control bytes: runtime error status" "$?" 100
expect_bytes "control bytes: runtime error" err.txt \
  'Runtime error 100 at reading L\\x1BST (L\\x1BST: 5 of 10 bytes read).\n'

# SIGTERM in the middle of a long run.
mkdir big
python3 - "$examples/NEWFILES.ANS" <<'PY'
import sys
body = open(sys.argv[1], 'rb').read()
names = []
for i in range(1500):
    name = 'S%04d' % i
    open('big/%s.ANS' % name, 'wb').write(body + name.encode())
    names.append(name)
with open('BIGLIST', 'wb') as f:
    for n in names:
        f.write(bytes([len(n)]) + n.encode().ljust(8, b'\0') + b'\1')
PY
"$vurnakel" BIG big BIGLIST </dev/null >out.txt 2>err.txt &
pid=$!
for _ in $(seq 100); do  # until the first screens carry their stamps
  [ "$(head -c 2 big/S0000.ANS | od -An -tx1 | tr -d ' ')" != "1b5b" ] && break
  sleep 0.05
done
kill -TERM $pid
wait $pid
expect_eq "sigterm status" "$?" 143
expect_eq "sigterm stderr" "$(cat err.txt)" "Vurnakel stopped by signal 15."
expect_eq "no data files, no lock file" "$(ls -A | grep '^\.\?BIG\.')" ""
expect_eq "no temporaries" "$(ls -A big | grep -v '\.ANS$')" ""
python3 - "$examples/NEWFILES.ANS" <<'PY' || fail "a screen was damaged"
import sys
body = open(sys.argv[1], 'rb').read()
for i in range(1500):
    name = 'S%04d' % i
    now = open('big/%s.ANS' % name, 'rb').read()
    original = body + name.encode()
    if now != original and not (len(now) == len(original) + 12 and now[12:] == original
                                and all(now[k] == 8 for k in (1, 3, 5, 7, 9, 11))):
        sys.exit('damaged: ' + name)
PY

# A low soft limit on open files: the run raises it to what it needs (the hard limit
# allows it), and compiles every screen.
rm -rf few && mkdir few
few=$(seq -f 'F%04g' 0 299)
for name in $few; do cp "$examples/NEWFILES.ANS" "few/$name.ANS"; done
list_file FEWLIST $few
if [ "$(ulimit -Hn)" = unlimited ] || [ "$(ulimit -Hn)" -ge 1024 ]; then
  (ulimit -Sn 64 && "$vurnakel" FEW few FEWLIST </dev/null >out.txt 2>err.txt)
  expect_eq "few descriptors status" "$?" 0
  expect_eq "few descriptors report" "$(head -1 out.txt)" \
    "300 screens compiled into FEW.vkd and FEW.vki; 0 passed over"
else
  echo "skipped: the hard limit on open files is below 1024"
fi

[ $failures -eq 0 ] && echo "headless end-to-end: all passed"
exit $((failures > 0))

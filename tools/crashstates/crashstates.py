#!/usr/bin/env python3
"""Crash states of real runs: traces the program over small boards with strace, replays
each trace on a model of the disk, and checks every state a crash may leave after each
file operation, and a sample of them again after a rerun from that state.

  crashstates.py --binary build/app/vurnakel            # all scenarios; exit 1 on a violation
  crashstates.py --binary ... --show 3 --scenario kill-after-renames
  crashstates.py --binary ... --model ordered

See docs/robustness.md, "Crash states", for the model, the bounds and the invariants.
"""

import argparse
import concurrent.futures
import functools
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import board  # noqa: E402
import fsmodel  # noqa: E402
import trace  # noqa: E402

DATA_NAME = "MENUS"
PAIR = (DATA_NAME + ".vkd", DATA_NAME + ".vki")
ARGS = [DATA_NAME, "ansi", "LIST"]
# The program's temporaries: .NAME.ANS.XXXXXX beside a screen, .NAME.vkd.XXXXXX (and its
# .old link) beside the data files.
HIDDEN_TEMP = re.compile(r"(^|/)\.[^/]+\.(ans|vkd|vki)\.[A-Za-z0-9]{6}(\.old)?$", re.I)
# The commit record that names a pair's two temporaries while they are renamed: the one
# file that may repair a split pair (.NAME.vk-commit beside the data files).
COMMIT_RECORD = re.compile(r"(^|/)\.[^/]+\.vk-commit$")
RUN_TIMEOUT = 30

# --- boards ---------------------------------------------------------------------------------


def screen_body(n, lines):
    colours = "\x1b[0;%dm" % (31 + n % 7)
    text = "".join("%s Screen %d line %d \x1b[1m*\x1b[0m\r\n" % (colours, n, k)
                   for k in range(lines))
    return text.encode("latin-1")


# name, body, earlier stamp (None: none), mode, second name outside the ANSI directory
BOARD = [
    ("MAIN", screen_body(1, 12), None, 0o644, None),
    ("FILES", screen_body(2, 5), 0x12345678, 0o664, None),
    ("BULL", screen_body(3, 20), 0x0BADC0DE, 0o644, "backup/BULL.ANS"),
    ("TINY", b"\x1b[2J", None, 0o4755, None),
    ("GOODBYE", screen_body(5, 3), None, 0o640, None),
]


def lay_board(root):
    os.makedirs(os.path.join(root, "ansi"))
    os.makedirs(os.path.join(root, "backup"))
    for name, body, stamp, mode, other in BOARD:
        path = os.path.join(root, "ansi", name + ".ANS")
        with open(path, "wb") as f:
            f.write((board.build_stamp(stamp) if stamp is not None else b"") + body)
        os.chmod(path, mode)
        if other:
            os.link(path, os.path.join(root, other))
    with open(os.path.join(root, "LIST"), "wb") as f:
        f.write(board.list_file([b[0] for b in BOARD]))


def screens():
    return ["ansi/%s.ANS" % b[0] for b in BOARD]


def snapshot(root):
    """Path -> (data, mode, st_ino) of every regular file beneath root; and the dirs."""
    files, dirs = {}, []
    for base, dnames, fnames in os.walk(root):
        rel = os.path.relpath(base, root)
        rel = "" if rel == "." else rel + "/"
        for d in sorted(dnames):
            dirs.append(rel + d)
        for f in sorted(fnames):
            p = os.path.join(base, f)
            st = os.lstat(p)
            with open(p, "rb") as fh:
                files[rel + f] = (fh.read(), st.st_mode & 0o7777, st.st_ino)
    return files, dirs


def run_binary(binary, root, inject=None, traced=True):
    """(exit code, stdout, stderr, trace text or None)."""
    tfile = None
    cmd = [binary] + ARGS
    if traced:
        fd, tfile = tempfile.mkstemp(prefix="vk-trace-")
        os.close(fd)
        cmd = trace.strace_command(tfile, inject) + cmd
    env = dict(os.environ)
    env.pop("TERM", None)
    try:
        try:
            p = subprocess.run(cmd, cwd=root, stdin=subprocess.DEVNULL, capture_output=True,
                               env=env, timeout=RUN_TIMEOUT, preexec_fn=lambda: os.umask(0o022))
            rc, out, err = p.returncode, p.stdout, p.stderr
        except subprocess.TimeoutExpired as e:
            rc, out, err = 124, e.stdout or b"", (e.stderr or b"") + b" (timed out)"
        text = None
        if tfile:
            with open(tfile, encoding="latin-1") as f:
                text = f.read()
        if rc < 0:
            rc = 128 - rc
        return rc, out.decode("latin-1"), err.decode("latin-1"), text
    finally:
        if tfile:
            os.unlink(tfile)


# --- scenarios ------------------------------------------------------------------------------


def setup_fresh(root, binary):
    lay_board(root)


def setup_compiled(root, binary):
    """A board compiled once, then one screen edited behind its stamp (a new page)."""
    lay_board(root)
    rc, out, err, _ = run_binary(binary, root, traced=False)
    if rc != 0:
        raise RuntimeError("setup run failed: %d %s" % (rc, err))
    path = os.path.join(root, "ansi", "MAIN.ANS")
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "r+b") as f:
        f.write(data[:board.STAMP] + screen_body(9, 14))


def main_thread_calls(text):
    """(name, raw, ordinal among the main thread's calls of that name) in completion order."""
    calls = trace.read_calls(text)
    if not calls:
        return []
    main = calls[0][0]
    counts, out = {}, []
    for pid, name, args, ret, lineno, raw in calls:
        if pid != main:
            continue
        counts[name] = counts.get(name, 0) + 1
        out.append((name, raw, counts[name], args))
    return out


def decorated(arg):
    m = re.match(r"^-?\d+<(.*)>", arg)
    return trace.unhex('"' + m.group(1) + '"').decode("latin-1") if m else ""


def is_screen_path(path):
    return re.search(r"/ansi/[^./][^/]*\.ANS$", path) is not None


def inject_first_flush(text):
    return "fsync:signal=KILL:when=1"


def inject_after_renames(text):
    """Kills at the first change or flush the main thread makes after its last rename of a
    screen."""
    calls = main_thread_calls(text)
    last = None
    for k, (name, raw, n, args) in enumerate(calls):
        if name in ("rename", "renameat", "renameat2") and len(args) >= 4 and \
                args[3].endswith('"') and is_screen_path("/ansi/" + trace.unhex(args[3]).decode(
                    "latin-1")):
            last = k
    if last is None:
        return None
    wanted = ("write", "pwrite64", "fsync", "fdatasync", "openat", "rename", "renameat",
              "renameat2", "link", "linkat", "unlink", "unlinkat")
    for name, raw, n, args in calls[last + 1:]:
        if name in wanted:
            return "%s:signal=KILL:when=%d" % (name, n)
    return None


def inject_at_rename_of(which, text):
    """Kills at the rename that puts one file of the pair in place."""
    for name, raw, n, args in main_thread_calls(text):
        target = args[1] if name == "rename" else args[3] if name in ("renameat",
                                                                         "renameat2") else ""
        if target.endswith('"') and trace.unhex(target).decode("latin-1").endswith(which):
            return "%s:signal=KILL:when=%d" % (name, n)
    return None


def inject_term_after_stamps(text):
    """SIGTERM with the last 12-byte write in place over an earlier stamp."""
    calls = main_thread_calls(text)
    pick = None
    for name, raw, n, args in calls:
        if name == "pwrite64" and len(args) >= 4 and is_screen_path(decorated(args[0])) and \
                args[2] == "12" and args[3] == "0":
            pick = n
    return None if pick is None else "pwrite64:signal=TERM:when=%d" % pick


# name, setup, runs: each run None (to its end) or a function of a clean trace giving the
# injection
SCENARIOS = [
    ("first-compile", setup_fresh, [None]),
    ("recompile", setup_compiled, [None]),
    ("kill-at-first-flush", setup_fresh, [inject_first_flush, None]),
    ("kill-after-renames", setup_fresh, [inject_after_renames, None]),
    ("kill-at-data-rename", setup_compiled, [functools.partial(inject_at_rename_of, PAIR[0]), None]),
    ("kill-between-pair-renames", setup_compiled, [functools.partial(inject_at_rename_of, PAIR[1]), None]),
    ("term-after-stamps", setup_compiled, [inject_term_after_stamps, None]),
]

# --- checks ---------------------------------------------------------------------------------

SCREEN_LOST = "screen lost, torn or its mode changed"
OTHER_CHANGED = "a file the run does not own changed (another name of a screen)"
PAIR_TORN = "a file of the pair on disk not whole"
PAIR_SPLIT = "pair split, with no record to repair it"
PAIR_BOTH_ORDERS = "pair split in both orders"
PAIR_BAD = "pair whole but not a valid pair"
STAMP_NOT_DURABLE = "index on disk names a stamp its screen does not carry"
RERUN_FAILED = "next run did not finish"
RERUN_LEFT = "next run left what a run made"
RERUN_MISMATCH = "after the next run the pair does not match the screens"

INVARIANTS = [SCREEN_LOST, OTHER_CHANGED, PAIR_TORN, PAIR_SPLIT, PAIR_BOTH_ORDERS, PAIR_BAD,
              STAMP_NOT_DURABLE, RERUN_FAILED, RERUN_LEFT, RERUN_MISMATCH]


class Explorer:
    def __init__(self, name, initial, runs, model, cap, screen_paths=None):
        self.name = name
        self.screens = screen_paths or screens()
        self.initial = initial  # path -> (data, mode, st_ino)
        self.runs = runs  # [(trace text, rc, inject)]
        self.model = model
        self.cap = cap
        self.rng = random.Random(7)
        self.violations = {k: [] for k in INVARIANTS}  # invariant -> [(where, detail, state)]
        self.seen_bad = set()
        self.states = 0
        self.unique = {}  # state key -> (event, state)
        self.points = 0
        self.split_orders = {}
        self.pair_cache = {}

    def new_disk(self, dirs):
        disk = fsmodel.Disk(self.model)
        for d in sorted(dirs, key=lambda p: p.count("/")):
            disk.lay(d, kind="dir", mode=0o755)
        by_ino = {}
        for path, (data, mode, st_ino) in sorted(self.initial.items()):
            if st_ino in by_ino:
                disk.lay(path, kind="file", ino=by_ino[st_ino])
            else:
                by_ino[st_ino] = disk.lay(path, data, mode)
        return disk

    def replay_all(self, dirs, root, on_event=None):
        """Replays every run; returns the disk, each run's first new ino, the lines not
        understood and the files as each run left them in the page cache."""
        disk = self.new_disk(dirs)
        starts, unknown, ends = [], [], []
        self.last = {}
        for r, (text, rc, inject) in enumerate(self.runs, 1):
            starts.append(disk.next_ino)
            rep = trace.Replayer(disk, root)

            def seen(e, d=disk, r=r):
                self.last[r] = e.text
                if on_event:
                    on_event(d, e)

            rep.replay(text, r, seen)
            unknown += rep.unknown
            if on_event:
                on_event(disk, trace.Event(r, 0, "end of run %d (exit %d)" % (r, rc)))
            ends.append(disk.volatile_files())
        return disk, starts, unknown, ends

    def explore(self, dirs, root):
        # First the whole replay, for what each inode finally holds and each run's claims.
        disk, self.starts, self.unknown, ends = self.replay_all(dirs, root)
        self.final = {ino: bytes(n.data) for ino, n in disk.inodes.items()}
        self.claims = []
        for files in ends:
            claim = {}
            for s in self.screens:
                if s in files and board.carried_id(files[s][1]) is not None:
                    claim[s] = board.carried_id(files[s][1])
            self.claims.append(claim)
        self.replay_all(dirs, root, self.at_crash_point)

    def gen(self, ino):
        g = 0
        for r, start in enumerate(self.starts, 1):
            if ino >= start:
                g = r
        return g

    def at_crash_point(self, disk, event):
        self.points += 1
        for state in disk.crash_states(self.cap, self.rng):
            self.states += 1
            if state.key not in self.unique:
                self.unique[state.key] = (event, state)
            self.check(event, state)

    def flag(self, inv, event, detail, state):
        key = (inv, state.key)
        if key in self.seen_bad:
            return
        self.seen_bad.add(key)
        self.violations[inv].append((event.where(), detail, state))

    def check(self, event, state):
        files = state.files
        for s in self.screens:
            data, mode = self.initial[s][0], self.initial[s][1]
            if s not in files:
                self.flag(SCREEN_LOST, event, s + " missing", state)
                continue
            kind, _ = board.check_screen(data, files[s][1])
            if kind == "damaged" or files[s][2] != mode:
                self.flag(SCREEN_LOST, event, "%s %s, mode %o (was %o)" % (s, kind, files[s][2],
                                                                            mode), state)
        for p, (data, mode, _) in self.initial.items():
            if p in self.screens or p in PAIR:
                continue
            if p not in files or files[p][1] != data or files[p][2] != mode:
                self.flag(OTHER_CHANGED, event, p + (" missing" if p not in files else
                                                     " changed"), state)
        # The pair, by the run that made each file.
        info = []
        for p in PAIR:
            if p not in files:
                info.append((0, p not in self.initial))
                continue
            ino, data, _ = files[p]
            g = self.gen(ino)
            whole = data == (self.initial[p][0] if g == 0 and p in self.initial else
                             self.final[ino])
            if g == 0 and p not in self.initial:
                whole = False
            info.append((g, whole))
        (gd, wd), (gi, wi) = info
        if not wd or not wi:
            self.flag(PAIR_TORN, event, "%s%s" % ("data file " if not wd else "",
                                                 "index file" if not wi else ""), state)
            return
        if gd != gi:
            order = "new data beside old index" if gd > gi else "old data beside new index"
            self.split_orders.setdefault(order, (event, state))
            if not self.has_record(state):
                self.flag(PAIR_SPLIT, event, "%s (data of run %d, index of run %d)" % (order, gd,
                                                                                      gi), state)
        elif gd > 0:
            if gd not in self.pair_cache:
                self.pair_cache[gd] = board.check_pair(files[PAIR[0]][1], files[PAIR[1]][1])[0]
            if self.pair_cache[gd]:
                self.flag(PAIR_BAD, event, self.pair_cache[gd], state)
        if gi > 0:
            ids = set(board.index_ids(files[PAIR[1]][1]))
            for s, i in sorted(self.claims[gi - 1].items()):
                if i not in ids or s not in files:
                    continue
                now = board.carried_id(files[s][1])
                if now != i:
                    self.flag(STAMP_NOT_DURABLE, event,
                              "%s: index of run %d names %08x, the screen on disk carries %s" % (
                                  s, gi, i, "%08x" % now if now is not None else "no stamp"),
                              state)

    def has_record(self, state):
        """Whether the commit record that tells the next run how to repair a split is on
        the disk: a file of the record's name that the run made (no temporary, no lock, no
        recovery copy of a screen counts)."""
        return any(p not in self.initial and COMMIT_RECORD.search(p) for p in state.files)

    def finish(self):
        if len(self.split_orders) > 1:
            for order, (event, state) in self.split_orders.items():
                self.flag(PAIR_BOTH_ORDERS, event, order, state)

    # --- reruns -----------------------------------------------------------------------------

    def pick_reruns(self, count):
        """Half of them states that hold something a run made (temporaries, links), half
        others; each half spread evenly over the trace."""
        keys = list(self.unique)
        made = set(k for k in keys if any(p not in self.initial and p not in PAIR
                                          for p in self.unique[k][1].files))
        groups = [[k for k in keys if k in made], [k for k in keys if k not in made]]
        want = [min(len(groups[0]), count // 2)]
        want.append(min(len(groups[1]), count - want[0]))
        want[0] = min(len(groups[0]), count - want[1])
        picks = []
        for group, n in zip(groups, want):
            if n > 0:
                step = len(group) / n
                picks += [group[int(k * step)] for k in range(n)]
        return picks

    def rerun(self, binary, key, workdir):
        event, state = self.unique[key]
        root = tempfile.mkdtemp(prefix="rerun-", dir=workdir)
        try:
            materialize(root, state)
            rc, out, err, _ = run_binary(binary, root, traced=False)
            problems = []
            if rc != 0:
                problems.append((RERUN_FAILED, "exit %d: %s" % (rc, (err or out).strip()[:200])))
            after, _ = snapshot(root)
            # A run makes no lock file: one left beside the outputs counts as left too.
            left = sorted(p for p in after if p not in self.initial and p not in PAIR)
            if left:
                problems.append((RERUN_LEFT, ", ".join(left)))
            stamps = []
            for s in self.screens:
                if s not in after:
                    problems.append((SCREEN_LOST, s + " missing after the next run"))
                    continue
                kind, _ = board.check_screen(self.initial[s][0], after[s][0])
                if kind == "damaged" or after[s][1] != self.initial[s][1]:
                    problems.append((SCREEN_LOST, "%s %s after the next run" % (s, kind)))
                elif board.carried_id(after[s][0]) is not None:
                    stamps.append(board.carried_id(after[s][0]))
            if rc == 0:
                if not all(p in after for p in PAIR):
                    problems.append((RERUN_MISMATCH, "no pair"))
                else:
                    e, ids = board.check_pair(after[PAIR[0]][0], after[PAIR[1]][0])
                    if e:
                        problems.append((RERUN_MISMATCH, e))
                    elif sorted(ids) != sorted(stamps):
                        problems.append((RERUN_MISMATCH, "index ids %s, stamps %s" % (
                            " ".join("%08x" % i for i in sorted(ids)),
                            " ".join("%08x" % i for i in sorted(stamps)))))
            return event, state, problems
        finally:
            shutil.rmtree(root, ignore_errors=True)


def materialize(root, state):
    for d in sorted(state.dirs, key=lambda p: p.count("/")):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    first = {}
    for path, (ino, data, mode) in sorted(state.files.items()):
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if ino in first:
            os.link(first[ino], full)
            continue
        with open(full, "wb") as f:
            f.write(data)
        os.chmod(full, mode)
        first[ino] = full


def describe(state):
    lines = []
    if state.applied:
        lines.append("      entry changes not yet flushed that reached the disk: " +
                     "; ".join(state.applied))
    if state.lost:
        lines.append("      file changes not yet flushed that did not: " + "; ".join(state.lost))
    names = sorted(p for p in state.files)
    lines.append("      on disk: " + ", ".join(
        "%s%s" % (p, "" if not board.passes_stamp_test(state.files[p][1]) or not p.endswith(
            ".ANS") else "[%08x]" % board.stamped_id(state.files[p][1])) for p in names))
    return lines


# --- one scenario ---------------------------------------------------------------------------


def save_examples(ex, save):
    """The first state of each broken promise, written out as a board to look at."""
    for inv, found in ex.violations.items():
        if not found:
            continue
        where, detail, state = found[0]
        slug = re.sub(r"[^a-z]+", "-", inv.lower()).strip("-")[:40]
        target = os.path.join(save, ex.name, slug)
        os.makedirs(target, exist_ok=True)
        materialize(target, state)
        with open(target + ".txt", "w") as f:
            f.write("\n".join([where, detail] + describe(state)) + "\n")


def run_scenario(scenario, binary, model, cap, reruns, workdir, save=None):
    name, setup, plan = scenario
    started = time.monotonic()
    root = os.path.join(workdir, name)
    os.makedirs(root)
    setup(root, binary)
    initial, dirs = snapshot(root)
    runs, notes = [], []
    for k, step in enumerate(plan):
        inject = None
        if step is not None:
            dry = os.path.join(workdir, name + "-dry%d" % k)
            shutil.copytree(root, dry, symlinks=True)
            _, _, _, text = run_binary(binary, dry)
            shutil.rmtree(dry)
            inject = step(text)
            if inject is None:
                notes.append("run %d: no point to inject at; ran to its end" % (k + 1))
        rc, out, err, text = run_binary(binary, root, inject)
        runs.append((text, rc, inject))
        notes.append("run %d%s: exit %d" % (k + 1, " (inject %s)" % inject if inject else "", rc))
    ex = Explorer(name, initial, runs, model, cap)
    ex.explore(dirs, os.path.realpath(root))
    for r, (text, rc, inject) in enumerate(runs, 1):
        if inject:
            notes.append("run %d: its last change or flush: %s" % (r, ex.last.get(r, "none")))
    ex.finish()
    picks = ex.pick_reruns(reruns)
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda k: ex.rerun(binary, k, workdir), picks))
    for event, state, problems in results:
        for inv, detail in problems:
            ex.flag(inv, event, detail, state)
    shutil.rmtree(root, ignore_errors=True)
    if save:
        save_examples(ex, save)
    return {
        "name": name,
        "notes": notes,
        "points": ex.points,
        "states": ex.states,
        "unique": len(ex.unique),
        "reruns": len(picks),
        "unknown": ex.unknown,
        "violations": {k: [(w, d, describe(s)) for w, d, s in v] for k, v in
                       ex.violations.items()},
        "seconds": time.monotonic() - started,
    }


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--binary", required=True)
    ap.add_argument("--model", choices=[fsmodel.STRICT, fsmodel.ORDERED], default=fsmodel.STRICT)
    ap.add_argument("--cap", type=int, default=128,
                    help="states per crash point, beyond the extremes (128)")
    ap.add_argument("--reruns", type=int, default=40, help="reruns per scenario (40)")
    ap.add_argument("--jobs", type=int, default=5)
    ap.add_argument("--scenario", action="append", help="only these (repeatable)")
    ap.add_argument("--show", type=int, default=1, help="examples printed per invariant (1)")
    ap.add_argument("--save", help="write the first state of each broken promise beneath here")
    opts = ap.parse_args(argv)
    if shutil.which("strace") is None:
        print("crashstates: strace not found", file=sys.stderr)
        return 77
    probe = subprocess.run(["strace", "-f", "-qq", "-X", "raw", "-o", os.devnull, "true"],
                           capture_output=True)
    if probe.returncode != 0:
        print("crashstates: strace cannot trace here: " + probe.stderr.decode().strip(),
              file=sys.stderr)
        return 77
    binary = os.path.abspath(opts.binary)
    chosen = [s for s in SCENARIOS if not opts.scenario or s[0] in opts.scenario]
    started = time.monotonic()
    workdir = tempfile.mkdtemp(prefix="vk-crashstates-")
    try:
        with concurrent.futures.ProcessPoolExecutor(max_workers=opts.jobs) as pool:
            save = os.path.abspath(opts.save) if opts.save else None
            futures = [pool.submit(run_scenario, s, binary, opts.model, opts.cap, opts.reruns,
                                   workdir, save) for s in chosen]
            results = [f.result() for f in futures]
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    total = sum(len(r["unknown"]) for r in results)  # a model that missed a call is no proof
    for r in results:
        bad = {k: v for k, v in r["violations"].items() if v}
        total += sum(len(v) for v in bad.values())
        print("== %s: %d crash points, %d states (%d distinct), %d reruns, %.1f s" % (
            r["name"], r["points"], r["states"], r["unique"], r["reruns"], r["seconds"]))
        for n in r["notes"]:
            print("   " + n)
        for u in r["unknown"][:5]:
            print("   not understood (counted as a violation): " + u)
        if not bad:
            print("   no violation")
        for inv in INVARIANTS:
            v = r["violations"][inv]
            if not v:
                continue
            print("   %d states: %s" % (len(v), inv))
            for where, detail, lines in v[:opts.show]:
                print("     at %s" % where)
                print("      %s" % detail)
                for line in lines:
                    print(line)
    short = ["lost", "other", "torn", "split", "orders", "invalid", "index", "rerun", "left",
             "mismatch"]
    print("distinct states per broken promise:")
    for s, inv in zip(short, INVARIANTS):
        print("  %-9s %s" % (s, inv))
    print("%-26s" % "" + "".join("%9s" % s for s in short))
    for r in results:
        print("%-26s" % r["name"] + "".join("%9d" % len(r["violations"][inv])
                                           for inv in INVARIANTS))
    print("%d violations in %d scenarios, %.1f s (%s model)" % (
        total, len(results), time.monotonic() - started, opts.model))
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())

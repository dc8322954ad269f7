"""The program against the machine's limit: bench/run --part limit.

Whole-process runs of vurnakel and of vk_limit (the same durable disk work done the fastest
way, nothing else) in the same rounds: for each file system (the worktree's disk and a
tmpfs), input (generated screens, corpus screens repeated to the count), size and kind of
run (first compile, recompile of stamped screens), `rounds` rounds, each on fresh copies of
the board, the order reversed every other round; the ratio is taken per round and its
median reported, so that a machine busy with other work falls on both alike. Then one run
of each under `strace -c -f` for the system calls per screen and the threads created.
"""
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

FAREWELL = b"Thanks For Using Vurnakel !!!"
STAMP_BYTES = 12

# Goals: reported as met or missed, never enforced.
FIRST_VS_LIMIT = 1.5      # at 1000 and 3000 screens
RECOMPILE_VS_LIMIT = 1.2  # at 1000 and 3000 screens
PEAK_RSS_KB = 8 * 1024
GOAL_SIZES = (1000, 3000)
FLUSH_VARIANT = "fdatasync:64"

_libc = ctypes.CDLL(None, use_errno=True)


def say(*text):
    print(*text, file=sys.stderr, flush=True)


def syncfs(path):
    """Flushes the file system holding path (not the whole machine's, as sync would)."""
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        _libc.syncfs(fd)
    finally:
        os.close(fd)


def list_file(path, count):
    """A list naming S0001 ... : length byte, 8 name bytes (zero-padded), tag byte 1."""
    with open(path, "wb") as f:
        for n in range(1, count + 1):
            name = b"S%04d" % n
            f.write(bytes([len(name)]) + name.ljust(8, b"\0") + b"\x01")


def corpus_master(corpus, master, count):
    """master/S0001.ANS ... : the corpus files in name order, repeated to reach count, and
    the list files L<n>.LST; False when there is no corpus."""
    if not os.path.isdir(corpus):
        return False
    files = sorted(f for f in os.listdir(corpus) if f.upper().endswith(".ANS"))
    if not files:
        return False
    shutil.rmtree(master, ignore_errors=True)
    os.makedirs(master)
    for n in range(1, count + 1):
        shutil.copyfile(os.path.join(corpus, files[(n - 1) % len(files)]),
                        os.path.join(master, "S%04d.ANS" % n))
    return True


class Bench:
    def __init__(self, spawn, vurnakel, limit, sizes, rounds):
        self.spawn, self.vurnakel, self.limit = spawn, vurnakel, limit
        self.sizes, self.rounds = sizes, rounds

    def timed(self, argv, cwd, log):
        """(seconds, exit code, peak RSS in KB) of one process, from vk_spawn."""
        out = subprocess.run([self.spawn, log] + argv, cwd=cwd, check=True,
                             stdout=subprocess.PIPE)
        seconds, code, rss, _ = out.stdout.split()
        if int(code) != 0:
            raise SystemExit("%s ended with %s in %s (see %s)" % (argv[0], code, cwd, log))
        return float(seconds), int(rss)

    @staticmethod
    def fresh(master, work, count, lists):
        """work/ANSI holding screens 1..count of master and work/SCREENS.LST, flushed, so that
        no run pays for writing back the copy or freeing the last round's files."""
        if os.path.exists(work):
            shutil.rmtree(work)
            syncfs(os.path.dirname(work))
        os.makedirs(os.path.join(work, "ANSI"))
        for n in range(1, count + 1):
            name = "S%04d.ANS" % n
            shutil.copyfile(os.path.join(master, name), os.path.join(work, "ANSI", name))
        shutil.copyfile(os.path.join(lists, "L%d.LST" % count), os.path.join(work, "SCREENS.LST"))
        syncfs(work)

    def program(self, work):
        seconds, rss = self.timed([self.vurnakel, "MENUS", "ANSI", "SCREENS.LST"], work,
                                  os.path.join(work, "out.txt"))
        with open(os.path.join(work, "out.txt"), "rb") as f:
            if FAREWELL not in f.read():
                raise SystemExit("vurnakel did not finish in %s (see out.txt)" % work)
        return seconds, rss

    def limit_argv(self, kind, sizes, flush=None):
        return ([self.limit, kind, "ANSI", "SCREENS.LST", "MENUS", str(sizes[0]), str(sizes[1]),
                 ".ANS"] + ([flush] if flush else []))

    def check(self, work, count, master, stamped):
        """A run counts only when every screen got its stamp (or kept it) and the pair is
        there at full size."""
        if os.path.getsize(os.path.join(work, "MENUS.vki")) != 8 * count:
            raise SystemExit("the index in %s does not hold %d records" % (work, count))
        name = "S%04d.ANS" % count
        want = os.path.getsize(os.path.join(master, name)) + (0 if stamped else STAMP_BYTES)
        if os.path.getsize(os.path.join(work, "ANSI", name)) != want:
            raise SystemExit("%s in %s was not stamped" % (name, work))

    def cell(self, root, master, stamped, lists, count, kind, out_sizes):
        """{variant: [(seconds, peak RSS KB) per round]} for one size and kind of run."""
        work = os.path.join(root, "run")
        source = master if kind == "first" else stamped
        variants = ["program", "limit"] + ([FLUSH_VARIANT] if kind == "first" else [])
        runs = {v: [] for v in variants}
        for r in range(self.rounds):
            for v in variants if r % 2 == 0 else list(reversed(variants)):
                self.fresh(source, work, count, lists)
                if v == "program":
                    result = self.program(work)
                else:
                    flush = v if v != "limit" else None
                    result = self.timed(self.limit_argv(kind, out_sizes, flush), work,
                                        os.path.join(work, "limit.txt"))
                self.check(work, count, source, kind != "first")
                runs[v].append(result)
        shutil.rmtree(work, ignore_errors=True)
        return runs

    def prepare(self, root, master, lists):
        """One first compile per size on a fresh copy: the pair's sizes for the limit, and
        (from the largest) screens stamped by the program for the recompiles."""
        work = os.path.join(root, "prep")
        out_sizes = {}
        for count in self.sizes:
            self.fresh(master, work, count, lists)
            self.program(work)
            self.check(work, count, master, False)
            out_sizes[count] = (os.path.getsize(os.path.join(work, "MENUS.vkd")),
                                os.path.getsize(os.path.join(work, "MENUS.vki")))
        stamped = os.path.join(root, "stamped")
        shutil.rmtree(stamped, ignore_errors=True)
        shutil.copytree(os.path.join(work, "ANSI"), stamped)
        shutil.rmtree(work)
        return out_sizes, stamped

    def strace(self, root, master, lists, count, out_sizes, stamped):
        """{run: (calls per screen, thread creations)} from strace -c -f of one run each."""
        work = os.path.join(root, "strace")
        result = {}
        for name, kind, argv in (
                ("program, first compile", "first", [self.vurnakel, "MENUS", "ANSI",
                                                     "SCREENS.LST"]),
                ("limit, first compile", "first", self.limit_argv("first", out_sizes)),
                ("limit %s, first compile" % FLUSH_VARIANT, "first",
                 self.limit_argv("first", out_sizes, FLUSH_VARIANT)),
                ("program, recompile", "recompile", [self.vurnakel, "MENUS", "ANSI",
                                                     "SCREENS.LST"]),
                ("limit, recompile", "recompile", self.limit_argv("recompile", out_sizes))):
            self.fresh(master if kind == "first" else stamped, work, count, lists)
            log = os.path.join(work, "strace.txt")
            with open(os.devnull, "rb") as null, open(os.path.join(work, "out.txt"), "wb") as out:
                subprocess.run(["strace", "-c", "-f", "-o", log] + argv, cwd=work, check=True,
                               stdin=null, stdout=out, stderr=out)
            calls, by_name = strace_counts(log)
            threads = by_name.get("clone", 0) + by_name.get("clone3", 0)
            result[name] = (calls / count, threads, by_name)
        shutil.rmtree(work, ignore_errors=True)
        return result


def strace_counts(log):
    """(total calls, {name: calls}) from a strace -c summary."""
    by_name, total = {}, 0
    with open(log) as f:
        for line in f:
            fields = line.split()
            if len(fields) < 5 or not fields[3].isdigit():
                continue
            if fields[-1] == "total":
                total = int(fields[3])
            else:
                by_name[fields[-1]] = int(fields[3])
    return total or sum(by_name.values()), by_name


def tmpfs_root():
    """A fresh directory on a tmpfs (/dev/shm), or None."""
    base = "/dev/shm"
    if not os.path.isdir(base):
        return None
    try:
        out = subprocess.run(["findmnt", "-no", "FSTYPE", "-T", base], check=True,
                             stdout=subprocess.PIPE, text=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        return None
    # One line per mount stacked there; the last is the one seen.
    return tempfile.mkdtemp(prefix="vk-limit-", dir=base) if out[-1:] == ["tmpfs"] else None


def mount_options(path):
    try:
        return subprocess.run(["findmnt", "-no", "FSTYPE,OPTIONS", "-T", path], check=True,
                              stdout=subprocess.PIPE, text=True).stdout.split("\n")[0]
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def run(build_dir, generated, corpus, sizes, rounds, strace_size):
    """Measures and returns the table's lines."""
    bench = Bench(os.path.join(build_dir, "bench", "vk_spawn"),
                  os.path.join(build_dir, "app", "vurnakel"),
                  os.path.join(build_dir, "bench", "vk_limit"), sizes, rounds)
    inputs = os.path.join(build_dir, "bench-inputs")
    corpus_dir = os.path.join(inputs, "corpus")
    sources = [("generated", generated)]
    if corpus_master(corpus, corpus_dir, max(sizes)):
        sources.append(("corpus", corpus_dir))
    else:
        say("no corpus at %s: generated screens only" % corpus)
    lists = os.path.join(inputs, "lists")
    os.makedirs(lists, exist_ok=True)
    for n in sizes:
        list_file(os.path.join(lists, "L%d.LST" % n), n)

    disk = os.path.join(build_dir, "limit-work")
    shm = tmpfs_root()
    systems = [("disk", disk)] + ([("tmpfs", shm)] if shm else [])
    if not shm:
        say("no tmpfs at /dev/shm: the disk only")
    cells = []
    syscalls = None
    try:
        for fs, root in systems:
            shutil.rmtree(os.path.join(root, "prep"), ignore_errors=True)
            os.makedirs(root, exist_ok=True)
            for source, master in sources:
                out_sizes, stamped = bench.prepare(root, master, lists)
                for count in sizes:
                    for kind in ("first", "recompile"):
                        say("%s, %s screens, %d, %s: %d rounds" % (fs, source, count, kind,
                                                                  rounds))
                        runs = bench.cell(root, master, stamped, lists, count, kind,
                                          out_sizes[count])
                        cells.append((fs, source, count, kind, runs))
                if fs == "disk" and source == "generated" and strace_size:
                    say("strace -c -f of one run each, %d screens" % strace_size)
                    syscalls = bench.strace(root, master, lists, strace_size,
                                            out_sizes[strace_size], stamped)
                shutil.rmtree(stamped, ignore_errors=True)
    finally:
        shutil.rmtree(disk, ignore_errors=True)
        if shm:
            shutil.rmtree(shm, ignore_errors=True)
    return table(cells, syscalls, rounds, mount_options(build_dir), strace_size)


def table(cells, syscalls, rounds, disk_options, strace_size):
    def median_of(runs, v):
        return statistics.median(s for s, _ in runs[v])

    header = ("file system", "input", "screens", "run", "program", "limit",
              "ratio, median of rounds", "rounds' ratios", "%s / syncfs" % FLUSH_VARIANT,
              "peak RSS", "goal")
    rows = []
    per_screen = {}
    for fs, source, count, kind, runs in cells:
        ratios = sorted(p[0] / l[0] for p, l in zip(runs["program"], runs["limit"]))
        ratio = statistics.median(ratios)
        program, limit = median_of(runs, "program"), median_of(runs, "limit")
        per_screen[(fs, source, count, kind)] = (program / count, limit / count)
        flush = ""
        if FLUSH_VARIANT in runs:
            flush = "%.2fx" % statistics.median(
                f[0] / l[0] for f, l in zip(runs[FLUSH_VARIANT], runs["limit"]))
        rss = max(r for _, r in runs["program"])
        goals = []
        if count in GOAL_SIZES:
            bound = FIRST_VS_LIMIT if kind == "first" else RECOMPILE_VS_LIMIT
            goals.append("%s (<= %.1fx)" % ("met" if ratio <= bound else "MISSED", bound))
        if rss >= PEAK_RSS_KB:
            goals.append("RSS MISSED (< 8 MB)")
        rows.append((fs, source, str(count), "first compile" if kind == "first" else "recompile",
                     "%.3f s = %.3f ms/screen" % (program, 1e3 * program / count),
                     "%.3f s = %.3f ms/screen" % (limit, 1e3 * limit / count),
                     "%.2fx" % ratio, "%.2f-%.2f" % (ratios[0], ratios[-1]), flush,
                     "%.2f MB" % (rss / 1024), ", ".join(goals)))
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]

    def line(cells_):
        return "| " + " | ".join(c.ljust(w) for c, w in zip(cells_, widths)) + " |"

    text = ["The program against the limit program, %d rounds; disk: %s" % (rounds, disk_options),
            "", line(header), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    text += [line(r) for r in rows]

    sizes = sorted({c[2] for c in cells})
    if len(sizes) > 1:
        text += ["", "Cost per screen, %d against %d screens (median times):"
                 % (sizes[-1], sizes[0])]
        for fs, source, count, kind, _ in cells:
            if count != sizes[0]:
                continue
            large, small = per_screen[(fs, source, sizes[-1], kind)], per_screen[(fs, source,
                                                                                  count, kind)]
            text.append("- %s, %s, %s: program %+.0f%%, limit %+.0f%%" % (
                fs, source, kind, 100 * (large[0] / small[0] - 1), 100 * (large[1] / small[1] - 1)))
    if syscalls:
        text += ["", "System calls (strace -c -f, one run of %d generated screens on the disk):"
                 % strace_size, "",
                 "| run | calls per screen | threads created | most made (calls per screen) |",
                 "|---|---|---|---|"]
        for name, (per, threads, by_name) in syscalls.items():
            top = sorted(by_name.items(), key=lambda kv: -kv[1])[:8]
            text.append("| %s | %.1f | %d | %s |" % (
                name, per, threads,
                ", ".join("%s %.2f" % (k, v / strace_size) for k, v in top)))
    return text

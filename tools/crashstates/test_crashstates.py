#!/usr/bin/env python3
"""The explorer's own parts on hand-made traces: the trace reader, the disk model and its
crash states, and the readers of the board's formats."""

import os
import random
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import board  # noqa: E402
import crashstates  # noqa: E402
import fsmodel  # noqa: E402
import trace  # noqa: E402

ROOT = "/b"


def q(text):
    """A string as strace -xx prints it."""
    data = text if isinstance(text, bytes) else text.encode()
    return '"' + "".join("\\x%02x" % c for c in data) + '"'


def deco(fd, path):
    return "%d<%s>" % (fd, q(path)[1:-1])


def replay(lines, model=fsmodel.STRICT, files=None):
    """A disk with the board's directories (and files), the trace replayed; the events."""
    disk = fsmodel.Disk(model)
    disk.lay("ansi", kind="dir", mode=0o755)
    for path, data in (files or {}).items():
        disk.lay(path, data)
    events = []
    rep = trace.Replayer(disk, ROOT)
    rep.replay("\n".join(lines) + "\n", 1, events.append)
    return disk, events, rep


def contents(disk, path, model_cap=64):
    """The set of contents a crash may leave under path (None: no such name)."""
    out = set()
    for s in disk.crash_states(model_cap, random.Random(1)):
        out.add(s.files[path][1] if path in s.files else None)
    return out


OPEN_NEW = '1  openat(-100<%s>, %s, 0x241, 0644) = 3' % (q(ROOT)[1:-1], q("ansi/A.ANS"))


class TraceReading(unittest.TestCase):
    def test_a_write_without_fsync_may_or_may_not_reach_the_disk(self):
        disk, _, _ = replay(['1  openat(-100, %s, 0x2) = 3' % q("ansi/A.ANS"),
                             '1  write(3, %s, 3) = 3' % q("new")], files={"ansi/A.ANS": b"old"})
        self.assertEqual(contents(disk, "ansi/A.ANS"), {b"old", b"new"})
        self.assertEqual(bytes(disk.inodes[disk.lookup("ansi/A.ANS")].data), b"new")

    def test_an_fsync_makes_it_certain(self):
        disk, events, _ = replay(['1  openat(-100, %s, 0x2) = 3' % q("ansi/A.ANS"),
                                  '1  write(3, %s, 3) = 3' % q("new"),
                                  '1  fsync(3) = 0'], files={"ansi/A.ANS": b"old"})
        self.assertEqual(contents(disk, "ansi/A.ANS"), {b"new"})
        self.assertEqual([e.text for e in events],
                         ["write 3 bytes at 0 of ansi/A.ANS", "fsync ansi/A.ANS"])

    def test_a_rename_without_a_directory_fsync_leaves_either_name(self):
        lines = [OPEN_NEW, '1  write(3, %s, 3) = 3' % q("new"), '1  fsync(3) = 0',
                 '1  renameat(-100, %s, -100, %s) = 0' % (q("ansi/A.ANS"), q("ansi/B.ANS"))]
        disk, _, _ = replay(lines, files={"ansi/B.ANS": b"old"})
        states = disk.crash_states(64, random.Random(1))
        seen = {(s.files.get("ansi/A.ANS", (0, None))[1], s.files["ansi/B.ANS"][1])
                for s in states}
        # Neither the create nor the rename certain: the new file under no name, under its
        # own, or in place; never lost the old one without the new in its place.
        self.assertEqual(seen, {(None, b"old"), (b"new", b"old"), (None, b"new")})
        dirfd = '1  openat(-100, %s, 0x10000) = 4' % q("ansi")
        disk, _, _ = replay(lines + [dirfd, '1  fsync(4) = 0'], files={"ansi/B.ANS": b"old"})
        self.assertEqual(contents(disk, "ansi/B.ANS"), {b"new"})
        self.assertEqual(contents(disk, "ansi/A.ANS"), {None})

    def test_two_renames_in_one_directory_come_in_either_order(self):
        lines = ['1  rename(%s, %s) = 0' % (q(".D.tmp"), q("D")),
                 '1  rename(%s, %s) = 0' % (q(".I.tmp"), q("I"))]
        disk, _, _ = replay(lines, files={".D.tmp": b"d2", ".I.tmp": b"i2", "D": b"d1",
                                          "I": b"i1"})
        pairs = {(s.files["D"][1], s.files["I"][1]) for s in disk.crash_states(64)}
        self.assertEqual(pairs, {(b"d1", b"i1"), (b"d2", b"i1"), (b"d1", b"i2"), (b"d2", b"i2")})

    def test_positions_appends_offsets_truncation_and_descriptors(self):
        root = q(ROOT)[1:-1]
        lines = [
            '1  openat(-100<%s>, %s, 0x10000) = 5<%s/ansi>' % (root, q("ansi"), root),
            '1  openat(5, %s, 0x42, 0600) = 3' % q("X"),       # beneath a directory fd
            '1  write(3, %s, 6) = 6' % q("abcdef"),
            '1  lseek(3, 2, 0) = 2',
            '1  write(3, %s, 2) = 2' % q("XY"),                 # at the position: abXYef
            '1  pwrite64(3, %s, 1, 5) = 1' % q("Z"),            # abXYeZ
            '1  dup(3) = 7',
            '1  close(3) = 0',
            '1  fcntl(7, 0x4, 0x400) = 0',                      # O_APPEND
            '1  write(7, %s, 1) = 1' % q("!"),                  # abXYeZ!
            '1  ftruncate(7, 4) = 0',                           # abXY
            '1  writev(7, [{iov_base=%s, iov_len=1}, {iov_base=%s, iov_len=1}], 2) = 2' % (
                q("1"), q("2")),                                # abXY12
            '1  fchmod(7, 0640) = 0',
            '1  write(3, %s, 1) = 1' % q("?"),                  # closed: not ours
            '1  write(9<%s>, %s, 1) = 1' % (q("/etc/x")[1:-1], q("?")),
        ]
        disk, _, rep = replay(lines)
        node = disk.inodes[disk.lookup("ansi/X")]
        self.assertEqual(bytes(node.data), b"abXY12")
        self.assertEqual(node.mode, 0o640)
        self.assertEqual(node.dmode, 0o600 & ~0o022)
        self.assertEqual(rep.unknown, [])

    def test_a_call_cut_by_a_kill_did_nothing_and_resumed_calls_join(self):
        lines = ['1  openat(-100, %s, 0x2) = 3' % q("ansi/A.ANS"),
                 '2  fsync(3 <unfinished ...>',
                 '1  write(3, %s, 3) = 3' % q("new"),
                 '2  <... fsync resumed>)             = 0',
                 '1  rename(%s, %s) = ?' % (q("ansi/A.ANS"), q("ansi/B.ANS")),
                 '1  +++ killed by SIGKILL +++']
        disk, events, _ = replay(lines, files={"ansi/A.ANS": b"old"})
        # The fsync completed after the write: both certain; the rename never was.
        self.assertEqual([e.text for e in events],
                         ["write 3 bytes at 0 of ansi/A.ANS", "fsync ansi/A.ANS"])
        self.assertEqual(contents(disk, "ansi/A.ANS"), {b"new"})

    def test_fdatasync_leaves_a_mode_change_pending(self):
        lines = ['1  openat(-100, %s, 0x2) = 3' % q("ansi/A.ANS"),
                 '1  fchmod(3, 04755) = 0', '1  write(3, %s, 3) = 3' % q("new"),
                 '1  fdatasync(3) = 0']
        disk, _, _ = replay(lines, files={"ansi/A.ANS": b"old"})
        modes = {(s.files["ansi/A.ANS"][1], s.files["ansi/A.ANS"][2])
                 for s in disk.crash_states(64)}
        self.assertEqual(modes, {(b"new", 0o644), (b"new", 0o4755)})

    def test_links_unlinks_and_unnamed_files(self):
        lines = ['1  openat(-100, %s, 0x410002, 0644) = 3' % q("ansi"),
                 '1  write(3, %s, 1) = 1' % q("t"),
                 '1  linkat(3, "", -100, %s, 0x1000) = 0' % q("ansi/T"),
                 '1  link(%s, %s) = 0' % (q("ansi/T"), q("ansi/U")),
                 '1  unlinkat(-100, %s, 0) = 0' % q("ansi/T"),
                 '1  sync() = 0']
        disk, _, _ = replay(lines)
        (state,) = disk.crash_states(64)
        self.assertEqual({p: v[1] for p, v in state.files.items()}, {"ansi/U": b"t"})


class OrderedModel(unittest.TestCase):
    def test_renaming_over_a_name_takes_the_data_along_and_one_fsync_commits_all(self):
        lines = [OPEN_NEW, '1  write(3, %s, 3) = 3' % q("new"),
                 '1  rename(%s, %s) = 0' % (q("ansi/A.ANS"), q("ansi/B.ANS"))]
        disk, _, _ = replay(lines, fsmodel.ORDERED, files={"ansi/B.ANS": b"old"})
        self.assertEqual(contents(disk, "ansi/B.ANS"), {b"old", b"new"})
        strict, _, _ = replay(lines, fsmodel.STRICT, files={"ansi/B.ANS": b"old"})
        self.assertIn(b"", contents(strict, "ansi/B.ANS"))  # renamed, data lost
        disk, _, _ = replay(lines + ['1  openat(-100, %s, 0x2) = 4' % q("L"),
                                     '1  fsync(4) = 0'], fsmodel.ORDERED,
                            files={"ansi/B.ANS": b"old", "L": b""})
        self.assertEqual(contents(disk, "ansi/B.ANS"), {b"new"})


class Bounds(unittest.TestCase):
    def test_the_product_when_small_else_extremes_each_alone_and_random_up_to_the_cap(self):
        self.assertEqual(len(fsmodel.choose([[0, 1], [0, 1, 2]], 64, random.Random(1))), 6)
        picks = fsmodel.choose([list(range(5))] * 6, 40, random.Random(1))
        self.assertIn((0,) * 6, picks)
        self.assertIn((4,) * 6, picks)
        for d in range(6):
            for k in range(5):
                self.assertIn((4,) * d + (k,) + (4,) * (5 - d), picks)
        self.assertEqual(len(picks), len(set(picks)))
        self.assertLessEqual(len(picks), 2 + 2 * 6 * 4 + 40)

    def test_a_long_directory_list_is_prefixes_and_all_but_one(self):
        options = fsmodel._subsets(list(range(1, 21)))
        self.assertIn(set(range(1, 21)) - {20}, options)
        self.assertIn(set(range(1, 21)) - {7}, options)
        self.assertIn(set(), options)
        self.assertLess(len(options), 30)


BLANK = 0x87FCBA6A
RECORD = struct.pack("<BHH", 0, 24, 24) + b"\xff\x20\xfc" * 7 + b"\xff\x20\xec" + \
    b"\xff\x07\xfc" * 7 + b"\xff\x07\xec"
BODY = b"\x1b[2J"


def commit_trace(dir_flush=True, pair_flush_between=True, record=True, stamp_flush=True,
                 record_name=".MENUS.vk-commit"):
    """A run of one screen as a careful protocol would make it; each flag drops a step."""
    root = q(ROOT)[1:-1]
    lines = ['1  openat(-100<%s>, %s, 0x10000) = 4' % (root, q("ansi")),
             '1  openat(4, %s, 0xc2, 0600) = 5' % q(".S.ANS.aaaaaa"),
             '1  pwrite64(5, %s, %d, 0) = %d' % (q(board.build_stamp(BLANK) + BODY),
                                                 12 + len(BODY), 12 + len(BODY)),
             '1  fchmod(5, 0640) = 0']
    if stamp_flush:
        lines.append('1  fsync(5) = 0')
    lines.append('1  renameat(4, %s, 4, %s) = 0' % (q(".S.ANS.aaaaaa"), q("S.ANS")))
    if dir_flush:
        lines.append('1  fsync(4) = 0')
    lines += ['1  openat(-100, %s, 0xc2, 0644) = 6' % q(".MENUS.vkd.bbbbbb"),
              '1  write(6, %s, %d) = %d' % (q(RECORD), len(RECORD), len(RECORD)),
              '1  fsync(6) = 0',
              '1  openat(-100, %s, 0xc2, 0644) = 7' % q(".MENUS.vki.cccccc"),
              '1  write(7, %s, 8) = 8' % q(struct.pack("<II", BLANK, 0)),
              '1  fsync(7) = 0',
              '1  openat(-100, %s, 0x10000) = 8' % q(".")]
    if record:
        lines += ['1  openat(-100, %s, 0xc2, 0644) = 9' % q(record_name),
                  '1  write(9, %s, 2) = 2' % q("go"), '1  fsync(9) = 0', '1  fsync(8) = 0']
    lines.append('1  rename(%s, %s) = 0' % (q(".MENUS.vkd.bbbbbb"), q("MENUS.vkd")))
    if pair_flush_between:
        lines.append('1  fsync(8) = 0')
    lines += ['1  rename(%s, %s) = 0' % (q(".MENUS.vki.cccccc"), q("MENUS.vki")),
              '1  fsync(8) = 0']
    if record:
        lines += ['1  unlink(%s) = 0' % q(record_name), '1  fsync(8) = 0']
    return "\n".join(lines) + "\n"


def explore(text, screen=BODY):
    initial = {"LIST": (b"L", 0o644, 1), "ansi/S.ANS": (screen, 0o640, 2)}
    ex = crashstates.Explorer("t", initial, [(text, 0, None)], fsmodel.STRICT, 64,
                              ["ansi/S.ANS"])
    ex.explore(["ansi"], ROOT)
    ex.finish()
    return {k: len(v) for k, v in ex.violations.items() if v}


class Invariants(unittest.TestCase):
    def test_a_careful_protocol_breaks_no_promise(self):
        self.assertEqual(explore(commit_trace()), {})

    def test_each_step_left_out_is_found(self):
        cases = [
            (dict(dir_flush=False), crashstates.STAMP_NOT_DURABLE),
            (dict(stamp_flush=False), crashstates.SCREEN_LOST),
            (dict(record=False), crashstates.PAIR_SPLIT),
            (dict(pair_flush_between=False), crashstates.PAIR_BOTH_ORDERS),
        ]
        for flags, promise in cases:
            with self.subTest(flags=flags):
                self.assertIn(promise, explore(commit_trace(**flags)))

    def test_only_the_commit_record_repairs_a_split(self):
        # Another hidden file the run made (a recovery copy of a screen) names no pair.
        text = commit_trace(record_name=".MENUS.vk-screen.dddddd")
        self.assertIn(crashstates.PAIR_SPLIT, explore(text))

    def test_a_stamp_written_in_place_and_never_flushed_is_found(self):
        old = board.build_stamp(1) + BODY
        root = q(ROOT)[1:-1]
        text = commit_trace().replace(
            '1  openat(4, %s, 0xc2, 0600) = 5' % q(".S.ANS.aaaaaa"),
            '1  openat(4, %s, 0x2) = 10\n1  pwrite64(10, %s, 12, 0) = 12\n'
            '1  openat(4, %s, 0xc2, 0600) = 5' % (q("S.ANS"), q(board.build_stamp(BLANK)),
                                                 q(".S.ANS.aaaaaa")))
        # Renamed over after its in-place stamp: the flushed copy wins, nothing found.
        self.assertEqual(explore(text, old), {})
        # Only the stamp in place: no temporary, no rename.
        temp = q(".S.ANS.aaaaaa")[1:-1]
        in_place = "\n".join(line for line in text.splitlines()
                             if temp not in line and not line.startswith("1  pwrite64(5") and
                             not line.startswith("1  fsync(5)") and
                             not line.startswith("1  fchmod(5")) + "\n"
        self.assertIn(crashstates.STAMP_NOT_DURABLE, explore(in_place, old))
        flushed = in_place.replace("12, 0) = 12\n", "12, 0) = 12\n1  fsync(10) = 0\n")
        self.assertEqual(explore(flushed, old), {})


class Formats(unittest.TestCase):
    def test_stamps_and_identities(self):
        self.assertEqual(board.build_stamp(0x12345678).hex(), "89088d088a08e70888082008")
        self.assertEqual(board.screen_id(b"\x20\x07" * 2000), 0x87FCBA6A)
        body = b"hello"
        self.assertEqual(board.check_screen(body, board.build_stamp(5) + body), ("stamped", 5))
        old = board.build_stamp(9) + body
        self.assertEqual(board.check_screen(old, board.build_stamp(5) + body), ("stamped", 5))
        self.assertEqual(board.check_screen(old, board.build_stamp(5) + old)[0], "damaged")
        self.assertEqual(board.check_screen(body, b"hellx")[0], "damaged")

    def test_a_pair_is_checked_record_by_record(self):
        plane = b"\xff\x20\xfc" * 7 + b"\xff\x20\xec"
        attrs = b"\xff\x07\xfc" * 7 + b"\xff\x07\xec"
        record = struct.pack("<BHH", 0, 24, 24) + plane + attrs
        data = record + record
        i = 0x87FCBA6A
        good = struct.pack("<IIII", i, 0, i, 53)
        self.assertEqual(board.check_pair(data, good), ("", [i, i]))
        self.assertIn("offset", board.check_pair(data, struct.pack("<IIII", i, 0, i, 0))[0])
        self.assertIn("records", board.check_pair(data, good[:8])[0])
        self.assertIn("identity", board.check_pair(data, struct.pack("<IIII", i, 0, i + 1, 53))[0])
        self.assertIn("data file", board.check_pair(data[:-1], good)[0])


if __name__ == "__main__":
    unittest.main()

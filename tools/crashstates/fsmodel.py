"""A file system as the page cache shows it, and what a crash may leave of it on disk.

Strict model: the data and mode of a file are certain only after an fsync of that file
completes (fdatasync: its data, not its mode); a directory entry made, renamed or removed
is certain only after an fsync of that directory completes; sync and syncfs make all
certain. Until then each pending change may or may not have reached the disk.

What a crash may leave, bounded:
- per directory: its pending entry changes applied as any subset when three or fewer, else
  as any prefix (thinned to eight when long) or as all but any one; nothing orders two
  changes of one directory before its fsync (a rename is one change: both of its names
  move together, even across two directories);
- per file: its pending writes, truncations and mode changes applied as a prefix, or, for
  three or fewer, as any subset;
- the combinations: all of them when few, else every choice of one directory or file with
  all others at "nothing applied" or at "all applied", then random ones (fixed seed), up
  to a cap per crash point.

The ordered model (like ext4 data=ordered, auto_da_alloc) differs in two ways: entry
changes reach the disk in one journal, so a crash keeps a prefix of all of them in the
order made, and an fsync of anything commits the journal; and a rename over an existing
name commits the renamed file's data with it.
"""

import hashlib
import itertools
import random

STRICT = "strict"
ORDERED = "ordered"


class Inode:
    def __init__(self, ino, kind, mode):
        self.ino = ino
        self.kind = kind  # "file" or "dir"
        self.mode = mode
        self.data = bytearray()
        self.entries = {}  # dir: name -> ino
        # What is certain on disk.
        self.dmode = mode
        self.ddata = b""
        self.dentries = {}
        self.pending = []  # file: ("w", off, bytes) | ("t", size) | ("m", mode)


def apply_file_op(data, mode, op):
    kind = op[0]
    if kind == "w":
        _, off, buf = op
        if len(data) < off:
            data.extend(b"\0" * (off - len(data)))
        data[off:off + len(buf)] = buf
    elif kind == "t":
        size = op[1]
        if size < len(data):
            del data[size:]
        else:
            data.extend(b"\0" * (size - len(data)))
    elif kind == "m":
        mode = op[1]
    return mode


class DirOp:
    """One change of names: (dir ino, name, new ino or None) parts, made as one."""

    def __init__(self, seq, parts, what):
        self.seq = seq
        self.parts = parts
        self.what = what


class Disk:
    def __init__(self, model=STRICT):
        self.model = model
        self.inodes = {}
        self.next_ino = 1
        self.root = self.new_inode("dir", 0o755).ino
        self.dirops = []  # pending entry changes, in the order made
        self.seq = 0

    # --- building -------------------------------------------------------------------------

    def new_inode(self, kind, mode):
        node = Inode(self.next_ino, kind, mode)
        self.inodes[node.ino] = node
        self.next_ino += 1
        return node

    def lookup(self, path):
        """The ino a path names now ("" is the root), or None."""
        ino = self.root
        for part in [p for p in path.split("/") if p]:
            node = self.inodes[ino]
            if node.kind != "dir" or part not in node.entries:
                return None
            ino = node.entries[part]
        return ino

    def split(self, path):
        parent, _, name = path.rpartition("/")
        return self.lookup(parent), name

    def lay(self, path, data=b"", mode=0o644, kind="file", ino=None):
        """Puts a file or directory in place as certain (the state before a trace)."""
        d, name = self.split(path)
        node = self.inodes[ino] if ino is not None else self.new_inode(kind, mode)
        if kind == "file" and ino is None:
            node.data = bytearray(data)
            node.ddata = bytes(data)
        parent = self.inodes[d]
        parent.entries[name] = node.ino
        parent.dentries[name] = node.ino
        return node.ino

    # --- changes, as a trace makes them -------------------------------------------------------

    def _dirop(self, parts, what):
        self.seq += 1
        for d, name, ino in parts:
            entries = self.inodes[d].entries
            if ino is None:
                entries.pop(name, None)
            else:
                entries[name] = ino
        self.dirops.append(DirOp(self.seq, parts, what))

    def create(self, path, mode):
        d, name = self.split(path)
        node = self.new_inode("file", mode)
        node.dmode = mode
        self._dirop([(d, name, node.ino)], "create " + path)
        return node.ino

    def create_unnamed(self, mode):
        node = self.new_inode("file", mode)
        node.dmode = mode
        return node.ino

    def mkdir(self, path, mode):
        d, name = self.split(path)
        node = self.new_inode("dir", mode)
        self._dirop([(d, name, node.ino)], "mkdir " + path)
        return node.ino

    def link(self, ino, path):
        d, name = self.split(path)
        self._dirop([(d, name, ino)], "link " + path)

    def unlink(self, path):
        d, name = self.split(path)
        self._dirop([(d, name, None)], "unlink " + path)

    def rename(self, old, new, exchange=False):
        od, oname = self.split(old)
        nd, nname = self.split(new)
        ino = self.inodes[od].entries.get(oname)
        if ino is None:
            return
        if exchange:
            other = self.inodes[nd].entries.get(nname)
            parts = [(od, oname, other), (nd, nname, ino)]
        elif (od, oname) == (nd, nname):
            return
        else:
            parts = [(od, oname, None), (nd, nname, ino)]
        if self.model == ORDERED and not exchange:
            replaced = self.inodes[nd].entries.get(nname)
            if replaced is not None and replaced != ino:
                self._settle(self.inodes[ino], data_only=True)  # auto_da_alloc
        self._dirop(parts, "rename %s -> %s" % (old, new))

    def write(self, ino, off, buf):
        node = self.inodes[ino]
        op = ("w", off, bytes(buf))
        node.mode = apply_file_op(node.data, node.mode, op)
        node.pending.append(op)

    def truncate(self, ino, size):
        node = self.inodes[ino]
        op = ("t", size)
        node.mode = apply_file_op(node.data, node.mode, op)
        node.pending.append(op)

    def chmod(self, ino, mode):
        node = self.inodes[ino]
        op = ("m", mode & 0o7777)
        node.mode = apply_file_op(node.data, node.mode, op)
        node.pending.append(op)

    def _settle(self, node, data_only=False):
        if node.kind == "file":
            keep = []
            data = bytearray(node.ddata)
            mode = node.dmode
            for op in node.pending:
                if data_only and op[0] == "m":
                    keep.append(op)
                else:
                    mode = apply_file_op(data, mode, op)
            node.ddata = bytes(data)
            node.dmode = mode
            node.pending = keep

    def _commit_dirops(self, upto=None, only_dir=None):
        """Makes entry changes certain: all (or those touching only_dir), up to seq upto."""
        keep = []
        for op in self.dirops:
            if upto is not None and op.seq > upto:
                keep.append(op)
                continue
            if only_dir is not None and all(d != only_dir for d, _, _ in op.parts):
                keep.append(op)
                continue
            for d, name, ino in op.parts:
                entries = self.inodes[d].dentries
                if ino is None:
                    entries.pop(name, None)
                else:
                    entries[name] = ino
        self.dirops = keep

    def fsync(self, ino, data_only=False):
        node = self.inodes[ino]
        if node.kind == "file":
            self._settle(node, data_only)
            if self.model == ORDERED:
                self._commit_dirops()
        else:
            if self.model == ORDERED:
                self._commit_dirops()
            else:
                self._commit_dirops(only_dir=ino)

    def sync_all(self):
        for node in self.inodes.values():
            self._settle(node)
        self._commit_dirops()

    # --- crash states -------------------------------------------------------------------------

    def _dir_choices(self):
        """Per choice dimension, the sets of pending entry changes a crash may keep."""
        if not self.dirops:
            return [], []
        if self.model == ORDERED:
            n = len(self.dirops)
            return ["journal"], [[set(op.seq for op in self.dirops[:k]) for k in _cut(n)]]
        dims, options = [], []
        by_dir = {}
        for op in self.dirops:
            for d in sorted(set(d for d, _, _ in op.parts)):
                by_dir.setdefault(d, []).append(op.seq)
        for d, seqs in sorted(by_dir.items()):
            dims.append(("dir", d))
            options.append(_subsets(seqs))
        return dims, options

    def _file_options(self, node):
        n = len(node.pending)
        if n <= 3:
            subsets = []
            for size in range(n + 1):
                subsets.extend(itertools.combinations(range(n), size))
            return [tuple(s) for s in subsets]
        return [tuple(range(k)) for k in _cut(n)]

    def crash_states(self, cap=64, rng=None):
        """Disk states a crash now may leave: a list of State, without repeats."""
        rng = rng or random.Random(1)
        ddims, doptions = self._dir_choices()
        files = [n for n in self.inodes.values() if n.kind == "file" and n.pending]
        fdims = [("file", n.ino) for n in files]
        foptions = [self._file_options(n) for n in files]
        dims = ddims + fdims
        options = doptions + foptions
        picks = choose(options, cap, rng)
        out, seen = [], set()
        for pick in picks:
            kept_ops = set()
            dir_parts_kept = {}
            for i, dim in enumerate(ddims):
                chosen = options[i][pick[i]]
                if self.model == ORDERED:
                    kept_ops |= chosen
                else:
                    dir_parts_kept[dim[1]] = chosen
            file_pick = {}
            for j, dim in enumerate(fdims):
                file_pick[dim[1]] = options[len(ddims) + j][pick[len(ddims) + j]]
            state = self._state(kept_ops, dir_parts_kept, file_pick, pick, dims, options)
            if state.key not in seen:
                seen.add(state.key)
                out.append(state)
        return out

    def _state(self, kept_ops, dir_kept, file_pick, pick, dims, options):
        entries = {ino: dict(n.dentries) for ino, n in self.inodes.items() if n.kind == "dir"}
        applied = []
        for op in self.dirops:
            if self.model == ORDERED:
                ok = op.seq in kept_ops
            else:
                ok = all(op.seq in dir_kept.get(d, ()) for d, _, _ in op.parts)
            if not ok:
                continue
            applied.append(op.what)
            for d, name, ino in op.parts:
                if ino is None:
                    entries[d].pop(name, None)
                else:
                    entries[d][name] = ino
        files = {}
        dirs = set()
        content = {}

        def walk(ino, prefix, depth):
            if depth > 16:
                return
            for name, child in sorted(entries[ino].items()):
                path = prefix + name
                node = self.inodes[child]
                if node.kind == "dir":
                    dirs.add(path)
                    walk(child, path + "/", depth + 1)
                    continue
                if child not in content:
                    data = bytearray(node.ddata)
                    mode = node.dmode
                    chosen = file_pick.get(child, ())
                    for k in chosen:
                        mode = apply_file_op(data, mode, node.pending[k])
                    content[child] = (bytes(data), mode)
                files[path] = (child,) + content[child]

        walk(self.root, "", 0)
        lost = []
        for i, dim in enumerate(dims):
            if dim[0] == "file" and dim[1] in content:
                n = len(self.inodes[dim[1]].pending)
                k = len(file_pick[dim[1]])
                if k < n:
                    lost.append("%d of %d changes of ino %d" % (n - k, n, dim[1]))
        return State(files, dirs, applied, lost)

    def volatile_files(self):
        """Path -> (ino, bytes, mode) as the page cache shows them."""
        out = {}

        def walk(ino, prefix, depth):
            for name, child in sorted(self.inodes[ino].entries.items()):
                node = self.inodes[child]
                if node.kind == "dir":
                    if depth < 16:
                        walk(child, prefix + name + "/", depth + 1)
                else:
                    out[prefix + name] = (child, bytes(node.data), node.mode)

        walk(self.root, "", 0)
        return out

    def pending_summary(self):
        n_files = sum(1 for n in self.inodes.values() if n.pending)
        return "%d entry changes, %d files with changes not flushed" % (len(self.dirops), n_files)


class State:
    def __init__(self, files, dirs, applied, lost):
        self.files = files  # path -> (ino, bytes, mode)
        self.dirs = dirs
        self.applied = applied  # pending entry changes this state kept
        self.lost = lost  # pending file changes it did not keep
        h = hashlib.sha1()
        for path in sorted(files):
            ino, data, mode = files[path]
            h.update(b"%s\0%d\0%o\0" % (path.encode("utf-8", "surrogateescape"), ino, mode))
            h.update(hashlib.sha1(data).digest())
        for d in sorted(dirs):
            h.update(d.encode("utf-8", "surrogateescape") + b"/\0")
        self.key = h.hexdigest()


def _subsets(seqs):
    """What a crash may keep of a directory's pending changes: any subset of up to three;
    else every prefix (thinned), and all but one of them (the one left out any)."""
    n = len(seqs)
    if n <= 3:
        return [set(c) for size in range(n + 1) for c in itertools.combinations(seqs, size)]
    out = [set(seqs[:k]) for k in _cut(n)]
    for k in range(n - 1):
        out.append(set(seqs[:k] + seqs[k + 1:]))
    return out


def _cut(n, most=8):
    """Prefix lengths 0..n, thinned to at most `most` when n is large."""
    if n + 1 <= most:
        return list(range(n + 1))
    picks = {0, 1, 2, n // 2, n - 2, n - 1, n}
    return sorted(picks)


def choose(options, cap, rng):
    """Index tuples over the dimensions' option lists: the whole product when it is small,
    else the extremes, each dimension varied alone from both extremes, then random ones."""
    if not options:
        return [()]
    sizes = [len(o) for o in options]
    total = 1
    for s in sizes:
        total *= s
        if total > cap:
            break
    if total <= cap:
        return list(itertools.product(*[range(s) for s in sizes]))
    none = tuple(0 for _ in sizes)
    full = tuple(s - 1 for s in sizes)
    picks = [none, full]
    seen = set(picks)
    for base in (full, none):
        for d, s in enumerate(sizes):
            for k in range(s):
                p = base[:d] + (k,) + base[d + 1:]
                if p not in seen:
                    seen.add(p)
                    picks.append(p)
    tries = 0
    while len(picks) < cap and tries < cap * 4:
        tries += 1
        p = tuple(rng.randrange(s) for s in sizes)
        if p not in seen:
            seen.add(p)
            picks.append(p)
    return picks

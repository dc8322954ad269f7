"""Reads an `strace -f -X raw -xx -y` trace and replays its file operations on a Disk.

Only what happens beneath the board's root directory is replayed; every other path (the
loader's libraries, /proc, /dev, the terminal) is ignored, and so are its descriptors.
Threads and processes of one trace share one descriptor table (the program does not fork).
Symbolic links beneath the root are not modelled: paths are taken lexically.
"""

import re

AT_FDCWD = -100
O_WRONLY, O_RDWR = 0o1, 0o2
O_CREAT, O_EXCL, O_TRUNC, O_APPEND = 0o100, 0o200, 0o1000, 0o2000
O_DIRECTORY = 0o200000
O_TMPFILE = 0o20000000 | O_DIRECTORY
AT_REMOVEDIR = 0x200
AT_EMPTY_PATH = 0x1000
RENAME_EXCHANGE = 2
F_DUPFD, F_SETFL, F_DUPFD_CLOEXEC = 0, 4, 1030

LINE = re.compile(r"^(\d+)\s+(.*)$")
CALL = re.compile(r"^([a-z0-9_]+)\((.*)\)\s+=\s+(-?\d+|\?|0x[0-9a-f]+)(.*)$", re.S)
FD = re.compile(r"^(-?\d+)(<[^>]*>)?(\(deleted\))?$")


def unhex(s):
    """A quoted string as strace -xx prints it."""
    s = s.strip()
    if s.endswith("..."):
        s = s[:-3]
    assert s.startswith('"') and s.endswith('"'), s[:40]
    body = s[1:-1]
    out = bytearray()
    i = 0
    while i < len(body):
        if body[i] == "\\" and i + 1 < len(body) and body[i + 1] == "x":
            out.append(int(body[i + 2:i + 4], 16))
            i += 4
        elif body[i] == "\\":
            nxt = body[i + 1]
            out.append({"n": 10, "t": 9, "r": 13, "\\": 92, '"': 34}.get(nxt, ord(nxt)))
            i += 2
        else:
            out.append(ord(body[i]))
            i += 1
    return bytes(out)


def split_args(s):
    """Top-level arguments of a call: quoted strings, {...}, [...], <...> kept whole."""
    args, depth, cur, quoted, i = [], 0, [], False, 0
    while i < len(s):
        c = s[i]
        if quoted:
            cur.append(c)
            if c == "\\":
                cur.append(s[i + 1])
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
            cur.append(c)
        elif c in "{[<":
            depth += 1
            cur.append(c)
        elif c in "}]>":
            depth -= 1
            cur.append(c)
        elif c == "," and depth == 0:
            args.append("".join(cur).strip())
            cur = []
        else:
            cur.append(c)
        i += 1
    if cur or args:
        args.append("".join(cur).strip())
    return args


def num(s):
    s = s.strip()
    if s.startswith("0") and len(s) > 1 and s.isdigit():
        return int(s, 8)
    m = FD.match(s)
    if m:
        return int(m.group(1))
    if s.startswith("0x") or s.startswith("-0x"):
        return int(s, 16)
    if s == "AT_FDCWD":
        return AT_FDCWD
    return int(s)


def read_calls(text):
    """(pid, name, args, ret, line number, raw) per completed call, in completion order.
    A call cut by a signal (= ?) or never resumed is left out: it did not complete."""
    unfinished = {}
    calls = []
    for lineno, line in enumerate(text.splitlines(), 1):
        m = LINE.match(line)
        if not m:
            continue
        pid, rest = int(m.group(1)), m.group(2)
        if rest.endswith("<unfinished ...>"):
            unfinished[pid] = (rest[: -len("<unfinished ...>")].rstrip(), lineno)
            continue
        if rest.startswith("<... "):
            head = unfinished.pop(pid, None)
            if head is None:
                continue
            rest = head[0] + rest[rest.index("resumed>") + len("resumed>"):]
        if rest.startswith("---") or rest.startswith("+++"):
            continue
        c = CALL.match(rest)
        if not c:
            continue
        name, argtext, ret, extra = c.groups()
        if ret == "?":
            continue
        try:
            value = int(ret, 16) if ret.startswith("0x") else int(ret, 10)
        except ValueError:
            continue
        calls.append((pid, name, split_args(argtext), value, lineno, rest))
    return calls


class Event:
    """One change the replay made to the Disk, where a crash may come after it."""

    def __init__(self, run, lineno, text):
        self.run = run
        self.lineno = lineno
        self.text = text

    def where(self):
        return "run %d, trace line %d: %s" % (self.run, self.lineno, self.text)


class Replayer:
    def __init__(self, disk, root):
        self.disk = disk
        self.root = root.rstrip("/")
        self.cwd = ""  # beneath the root; None when outside
        self.fds = {}  # fd -> Open
        self.umask = 0o022
        self.unknown = []

    # --- paths ------------------------------------------------------------------------------

    def _rel(self, path, dirfd):
        """The path beneath the root ("" the root itself), or None when outside."""
        if path.startswith("/"):
            if path != self.root and not path.startswith(self.root + "/"):
                return None
            base, path = "", path[len(self.root) + 1:]
        elif dirfd == AT_FDCWD:
            base = self.cwd
        else:
            o = self.fds.get(dirfd)
            if o is None or o.kind != "dir":
                return None
            base = o.path
        if base is None:
            return None
        parts = [p for p in base.split("/") if p]
        for p in path.split("/"):
            if p in ("", "."):
                continue
            if p == "..":
                if not parts:
                    return None
                parts.pop()
            else:
                parts.append(p)
        return "/".join(parts)

    # --- the calls ----------------------------------------------------------------------------

    def replay(self, text, run, on_event):
        for pid, name, args, ret, lineno, raw in read_calls(text):
            handler = getattr(self, "sys_" + name, None)
            if handler is None or ret < 0:
                continue
            try:
                what = handler(args, ret)
            except (ValueError, IndexError, KeyError, AssertionError) as e:
                self.unknown.append("line %d: %s (%s)" % (lineno, raw[:120], e))
                continue
            if what:
                on_event(Event(run, lineno, what))

    def _open(self, dirfd, path, flags, mode, ret):
        rel = self._rel(path, dirfd)
        if rel is None:
            self.fds.pop(ret, None)
            return None
        d = self.disk
        if flags & O_TMPFILE == O_TMPFILE:
            ino = d.create_unnamed(mode & ~self.umask & 0o7777)
            self.fds[ret] = Open("file", ino, rel + "/(unnamed)", flags)
            return "open unnamed in " + (rel or ".")
        ino = d.lookup(rel)
        what = None
        if ino is None:
            if not flags & O_CREAT:
                return None  # raced or outside the model
            ino = d.create(rel, mode & ~self.umask & 0o7777)
            what = "create " + rel
        node = d.inodes[ino]
        if node.kind == "dir":
            self.fds[ret] = Open("dir", ino, rel, flags)
            return what
        if flags & O_TRUNC and flags & (O_WRONLY | O_RDWR) and node.data:
            d.truncate(ino, 0)
            what = (what + ", " if what else "") + "truncate " + rel
        self.fds[ret] = Open("file", ino, rel, flags)
        return what

    def sys_open(self, a, ret):
        return self._open(AT_FDCWD, unhex(a[0]).decode("latin-1"), num(a[1]),
                          num(a[2]) if len(a) > 2 else 0, ret)

    def sys_creat(self, a, ret):
        return self._open(AT_FDCWD, unhex(a[0]).decode("latin-1"),
                          O_CREAT | O_WRONLY | O_TRUNC, num(a[1]), ret)

    def sys_openat(self, a, ret):
        return self._open(num(a[0]), unhex(a[1]).decode("latin-1"), num(a[2]),
                          num(a[3]) if len(a) > 3 else 0, ret)

    def sys_openat2(self, a, ret):
        how = a[2]
        flags = int(re.search(r"flags=(0x[0-9a-f]+|\d+)", how).group(1), 0)
        m = re.search(r"mode=(0[0-7]*|\d+)", how)
        mode = int(m.group(1), 8) if m else 0
        return self._open(num(a[0]), unhex(a[1]).decode("latin-1"), flags, mode, ret)

    def sys_close(self, a, ret):
        self.fds.pop(num(a[0]), None)

    def _dup(self, old, new):
        o = self.fds.get(old)
        if o is None:
            self.fds.pop(new, None)
        else:
            self.fds[new] = o  # one open file: one position

    def sys_dup(self, a, ret):
        self._dup(num(a[0]), ret)

    def sys_dup2(self, a, ret):
        self._dup(num(a[0]), ret)

    sys_dup3 = sys_dup2

    def sys_fcntl(self, a, ret):
        fd, cmd = num(a[0]), num(a[1])
        if cmd in (F_DUPFD, F_DUPFD_CLOEXEC):
            self._dup(fd, ret)
        elif cmd == F_SETFL and fd in self.fds:
            o = self.fds[fd]
            o.flags = (o.flags & ~O_APPEND) | (num(a[2]) & O_APPEND)

    def sys_chdir(self, a, ret):
        self.cwd = self._rel(unhex(a[0]).decode("latin-1"), AT_FDCWD)

    def sys_fchdir(self, a, ret):
        o = self.fds.get(num(a[0]))
        self.cwd = o.path if o and o.kind == "dir" else None

    def sys_umask(self, a, ret):
        self.umask = num(a[0])

    # Reads and seeks move the position that later writes use.
    def sys_read(self, a, ret):
        o = self.fds.get(num(a[0]))
        if o:
            o.pos += ret

    sys_readv = sys_read

    def sys_lseek(self, a, ret):
        o = self.fds.get(num(a[0]))
        if o:
            o.pos = ret

    def _write(self, fd, buf, ret, off=None):
        o = self.fds.get(fd)
        if o is None or o.kind != "file" or ret <= 0:
            return None
        if len(buf) < ret:
            raise ValueError("the trace holds %d of the %d bytes written" % (len(buf), ret))
        buf = buf[:ret]
        node = self.disk.inodes[o.ino]
        if off is None:
            at = len(node.data) if o.flags & O_APPEND else o.pos
            o.pos = at + ret
        else:
            at = off
        self.disk.write(o.ino, at, buf)
        return "write %d bytes at %d of %s" % (ret, at, o.path)

    def sys_write(self, a, ret):
        return self._write(num(a[0]), unhex(a[1]), ret)

    def sys_pwrite64(self, a, ret):
        return self._write(num(a[0]), unhex(a[1]), ret, num(a[3]))

    @staticmethod
    def _iov(text):
        return b"".join(unhex(m) for m in re.findall(r'iov_base=("(?:[^"\\]|\\.)*"(?:\.\.\.)?)',
                                                     text))

    def sys_writev(self, a, ret):
        return self._write(num(a[0]), self._iov(a[1]), ret)

    def sys_pwritev(self, a, ret):
        return self._write(num(a[0]), self._iov(a[1]), ret, num(a[3]))

    sys_pwritev2 = sys_pwritev

    def sys_ftruncate(self, a, ret):
        o = self.fds.get(num(a[0]))
        if o is None or o.kind != "file":
            return None
        self.disk.truncate(o.ino, num(a[1]))
        return "truncate %s to %d" % (o.path, num(a[1]))

    def sys_truncate(self, a, ret):
        rel = self._rel(unhex(a[0]).decode("latin-1"), AT_FDCWD)
        ino = self.disk.lookup(rel) if rel is not None else None
        if ino is None:
            return None
        self.disk.truncate(ino, num(a[1]))
        return "truncate %s to %d" % (rel, num(a[1]))

    def sys_fallocate(self, a, ret):
        o = self.fds.get(num(a[0]))
        mode, off, length = num(a[1]), num(a[2]), num(a[3])
        if o is None or o.kind != "file" or mode != 0:
            return None
        node = self.disk.inodes[o.ino]
        if off + length > len(node.data):
            self.disk.truncate(o.ino, off + length)
            return "fallocate %s to %d" % (o.path, off + length)
        return None

    def sys_fchmod(self, a, ret):
        o = self.fds.get(num(a[0]))
        if o is None or o.kind != "file":
            return None
        self.disk.chmod(o.ino, num(a[1]))
        return "chmod %s %o" % (o.path, num(a[1]))

    def _chmod_path(self, dirfd, path, mode):
        rel = self._rel(path, dirfd)
        ino = self.disk.lookup(rel) if rel is not None else None
        if ino is None or self.disk.inodes[ino].kind != "file":
            return None
        self.disk.chmod(ino, mode)
        return "chmod %s %o" % (rel, mode)

    def sys_chmod(self, a, ret):
        return self._chmod_path(AT_FDCWD, unhex(a[0]).decode("latin-1"), num(a[1]))

    def sys_fchmodat(self, a, ret):
        return self._chmod_path(num(a[0]), unhex(a[1]).decode("latin-1"), num(a[2]))

    def _unlink(self, dirfd, path):
        rel = self._rel(path, dirfd)
        if rel is None or self.disk.lookup(rel) is None:
            return None
        self.disk.unlink(rel)
        return "unlink " + rel

    def sys_unlink(self, a, ret):
        return self._unlink(AT_FDCWD, unhex(a[0]).decode("latin-1"))

    def sys_rmdir(self, a, ret):
        return self._unlink(AT_FDCWD, unhex(a[0]).decode("latin-1"))

    def sys_unlinkat(self, a, ret):
        return self._unlink(num(a[0]), unhex(a[1]).decode("latin-1"))

    def sys_mkdir(self, a, ret):
        rel = self._rel(unhex(a[0]).decode("latin-1"), AT_FDCWD)
        if rel is None:
            return None
        self.disk.mkdir(rel, num(a[1]) & ~self.umask)
        return "mkdir " + rel

    def sys_mkdirat(self, a, ret):
        rel = self._rel(unhex(a[1]).decode("latin-1"), num(a[0]))
        if rel is None:
            return None
        self.disk.mkdir(rel, num(a[2]) & ~self.umask)
        return "mkdir " + rel

    def _rename(self, olddir, old, newdir, new, flags=0):
        o = self._rel(old, olddir)
        n = self._rel(new, newdir)
        if o is None or n is None or self.disk.lookup(o) is None:
            return None
        self.disk.rename(o, n, exchange=bool(flags & RENAME_EXCHANGE))
        return ("exchange %s <-> %s" if flags & RENAME_EXCHANGE else "rename %s -> %s") % (o, n)

    def sys_rename(self, a, ret):
        return self._rename(AT_FDCWD, unhex(a[0]).decode("latin-1"), AT_FDCWD,
                            unhex(a[1]).decode("latin-1"))

    def sys_renameat(self, a, ret):
        return self._rename(num(a[0]), unhex(a[1]).decode("latin-1"), num(a[2]),
                            unhex(a[3]).decode("latin-1"))

    def sys_renameat2(self, a, ret):
        return self._rename(num(a[0]), unhex(a[1]).decode("latin-1"), num(a[2]),
                            unhex(a[3]).decode("latin-1"), num(a[4]))

    def _link(self, olddir, old, newdir, new, flags):
        n = self._rel(new, newdir)
        if n is None:
            return None
        ino, shown = None, "(descriptor)"
        proc = re.match(r"^/proc/(?:self|\d+)/fd/(\d+)$", old)
        if flags & AT_EMPTY_PATH and old == "":
            o = self.fds.get(olddir)
            ino = o.ino if o and o.kind == "file" else None
        elif proc:
            o = self.fds.get(int(proc.group(1)))
            ino = o.ino if o and o.kind == "file" else None
        else:
            rel = self._rel(old, olddir)
            ino = self.disk.lookup(rel) if rel is not None else None
            shown = rel
        if ino is None:
            return None
        self.disk.link(ino, n)
        return "link %s to %s" % (n, shown)

    def sys_link(self, a, ret):
        return self._link(AT_FDCWD, unhex(a[0]).decode("latin-1"), AT_FDCWD,
                          unhex(a[1]).decode("latin-1"), 0)

    def sys_linkat(self, a, ret):
        return self._link(num(a[0]), unhex(a[1]).decode("latin-1"), num(a[2]),
                          unhex(a[3]).decode("latin-1"), num(a[4]))

    def _sync(self, fd, data_only):
        o = self.fds.get(fd)
        if o is None:
            return None
        self.disk.fsync(o.ino, data_only)
        return ("fdatasync " if data_only else "fsync ") + (o.path or ".")

    def sys_fsync(self, a, ret):
        return self._sync(num(a[0]), False)

    def sys_fdatasync(self, a, ret):
        return self._sync(num(a[0]), True)

    def sys_sync(self, a, ret):
        self.disk.sync_all()
        return "sync"

    def sys_syncfs(self, a, ret):
        self.disk.sync_all()
        return "syncfs"


class Open:
    def __init__(self, kind, ino, path, flags):
        self.kind = kind
        self.ino = ino
        self.path = path
        self.flags = flags
        self.pos = 0


TRACED = ("%file,%desc,fsync,fdatasync,syncfs,sync,sync_file_range,rename,renameat,renameat2,"
          "link,linkat,unlink,unlinkat,fchmod,fchmodat,fchown,ftruncate,fallocate,write,"
          "pwrite64,writev,pwritev,pwritev2,close,dup,dup2,dup3,openat2,umask,chdir,fchdir")


def strace_command(trace_file, inject=None):
    cmd = ["strace", "-f", "-qq", "-X", "raw", "-xx", "-y", "-s", "4000000", "-o", trace_file,
           "-e", "trace=" + TRACED]
    if inject:
        cmd += ["-e", "inject=" + inject]
    return cmd

"""The board's own formats, read independently of the program: the stamp, the pair.

Little-endian throughout. A record of the data file: cleared byte, char length, attr
length (16 bits each), the packed planes. An index record: id, offset (32 bits each).
"""

import struct
import zlib

STAMP = 12


def build_stamp(i):
    return bytes([0x80 | (i >> 25), 8, 0x80 | ((i >> 18) & 0x7F), 8, 0x80 | ((i >> 11) & 0x7F), 8,
                  0x80 | ((i >> 4) & 0x7F), 8, 0x80 | (i & 0x0F), 8, 0x20, 8])


def passes_stamp_test(b):
    return len(b) >= STAMP and all(b[k] == 8 for k in range(1, STAMP, 2))


def stamped_id(b):
    return ((b[0] & 0x7F) << 25) | ((b[2] & 0x7F) << 18) | ((b[4] & 0x7F) << 11) | \
        ((b[6] & 0x7F) << 4) | (b[8] & 0x0F)


def screen_id(page):
    """The identity of a page of 4000 bytes: the reflected CRC-32 register started at
    0xAA10, neither inverted at the start nor at the end."""
    return zlib.crc32(page, 0xAA10 ^ 0xFFFFFFFF) ^ 0xFFFFFFFF


def check_screen(original, now):
    """("original" | "stamped" | "damaged", id). A stamp already there is replaced."""
    if now == original:
        return "original", None
    if not passes_stamp_test(now):
        return "damaged", None
    i = stamped_id(now)
    if now[:STAMP] != build_stamp(i):
        return "damaged", None
    body = original[STAMP:] if passes_stamp_test(original) else original
    if now[STAMP:] != body:
        return "damaged", None
    return "stamped", i


def carried_id(now):
    """The id of a whole stamp at the start of a screen, or None."""
    if passes_stamp_test(now) and now[:STAMP] == build_stamp(stamped_id(now)):
        return stamped_id(now)
    return None


def unpack(b):
    out = bytearray()
    i = 0
    while i < len(b):
        if b[i] == 0xFF:
            if i + 3 > len(b):
                return None
            v, n = b[i + 1], b[i + 2]
            if n == 0 or n > 252:
                return None
            out += bytes([v]) * n
            i += 3
        else:
            out.append(b[i])
            i += 1
        if len(out) > 2000:
            return None
    return bytes(out) if len(out) == 2000 else None


def decode_data(data):
    """[(offset, page of 4000 bytes)] or an error text."""
    pages, at = [], 0
    while at < len(data):
        if len(data) - at < 5:
            return "record at %d: header cut short" % at
        cleared, c, a = struct.unpack_from("<BHH", data, at)
        if cleared > 1 or not 24 <= c <= 4000 or not 24 <= a <= 4000:
            return "record at %d: bad header" % at
        if len(data) - at - 5 < c + a:
            return "record at %d: cut short" % at
        chars = unpack(data[at + 5:at + 5 + c])
        attrs = unpack(data[at + 5 + c:at + 5 + c + a])
        if chars is None or attrs is None:
            return "record at %d: plane does not unpack to 2000 bytes" % at
        page = bytearray(4000)
        page[0::2] = chars
        page[1::2] = attrs
        pages.append((at, bytes(page)))
        at += 5 + c + a
    return pages


def check_pair(data, index):
    """(error text or "", ids of the index in file order)."""
    pages = decode_data(data)
    if isinstance(pages, str):
        return "data file: " + pages, []
    if len(index) % 8:
        return "index size not a multiple of 8", []
    n = len(index) // 8
    if n != len(pages):
        return "index has %d records for %d pages" % (n, len(pages)), []
    by_offset = dict(pages)
    ids, previous = [], None
    for r in range(n):
        i, off = struct.unpack_from("<II", index, r * 8)
        if previous is not None and i < previous:
            return "index record %d: not sorted" % (r + 1), ids
        previous = i
        if off not in by_offset:
            return "index record %d: offset %d is not a record start of its own" % (r + 1, off), ids
        if screen_id(by_offset.pop(off)) != i:
            return "index record %d: id is not the identity of its page" % (r + 1), ids
        ids.append(i)
    return "", ids


def index_ids(index):
    return [struct.unpack_from("<I", index, r * 8)[0] for r in range(len(index) // 8)]


def list_file(names):
    return b"".join(bytes([len(n)]) + n.encode().ljust(8, b"\0") + b"\x01" for n in names)

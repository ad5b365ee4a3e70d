#!/usr/bin/env python3
"""Writes a crafted archive on which a careless reader would list or extract
other entries than every standard reader shows, for what `unspool pack`
refuses to make.

usage: craft.py KIND OUT (--stub STUB | --base N) [--files DIR]
  nested      a stored OUTER.ZIP whose data are a whole archive (INNER.TXT)
              with positions that hold in the outer file
  shared      B1.BIN to B3.BIN, local headers whose extra fields span the
              headers after them, so that all three share one stream
  renamed     README.TXT in the central header, SETUP.EXE in the local one
  dictionary  A.TXT, then B.TXT deflated with A.TXT's text as its dictionary
  oversize    A.TXT with a compressed size of 2^31 in both headers
  longer      BIG.TXT, whose stream gives more bytes than both headers declare
With --stub, OUT is the stub followed by the archive, every position counted
from the start of the file, as the stub reads them; with --base, OUT is the
archive alone, its positions moved by N (a fuzz seed). With --files, every
entry that is extracted in full is also written under DIR as it should come
out, for comparing with what was extracted.
"""
import os
import struct
import sys
import zlib

TIME, DATE = 0x6000, 0x5C22   # 12:00:00, 2026-01-02


def deflate(data, dictionary=None):
    if dictionary:
        z = zlib.compressobj(9, zlib.DEFLATED, -15, zdict=dictionary)
    else:
        z = zlib.compressobj(9, zlib.DEFLATED, -15)
    return z.compress(data) + z.flush()


def fields(method, data, stored, sizes=None):
    """The fields both headers share, from flags to the uncompressed size;
    sizes, when given, in place of the true ones."""
    compressed, uncompressed = sizes or (len(stored), len(data))
    return struct.pack("<HHHHIII", 0, method, TIME, DATE, zlib.crc32(data), compressed, uncompressed)


def local_header(shared, name, extra_length=0):
    return struct.pack("<IH", 0x04034B50, 20) + shared + struct.pack("<HH", len(name), extra_length) + name


def central_header(shared, name, offset):
    return (struct.pack("<IHH", 0x02014B50, 20, 20) + shared +
            struct.pack("<HHHHHII", len(name), 0, 0, 0, 0, 0, offset) + name)


def with_directory(archive, central, count, base):
    offset = base + len(archive)
    return archive + central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count,
                                           len(central), offset, 0)


def build(entries, base, sizes=None):
    """A plain archive of (name, method, data, stored, local name) entries,
    with sizes, when given, recorded in place of the true ones."""
    archive, central = b"", b""
    for name, method, data, stored, local_name in entries:
        shared = fields(method, data, stored, sizes)
        central += central_header(shared, name, base + len(archive))
        archive += local_header(shared, local_name) + stored
    return with_directory(archive, central, len(entries), base)


def nested(base):
    inner_at = base + 30 + len(b"OUTER.ZIP")
    inner = build([(b"INNER.TXT", 0, b"smuggled", b"smuggled", b"INNER.TXT")], inner_at)
    return build([(b"OUTER.ZIP", 0, inner, inner, b"OUTER.ZIP")], base), {"OUTER.ZIP": inner}


def shared(base):
    data = b"z" * 3000
    stream = deflate(data)
    archive, central, count = b"", b"", 3
    for i in range(count):
        name = b"B%d.BIN" % (i + 1)
        central += central_header(fields(8, data, stream), name, base + len(archive))
        archive += local_header(fields(8, data, stream), name, (count - 1 - i) * (30 + len(name)))
    return with_directory(archive + stream, central, count, base), {}


def renamed(base):
    data = b"harmless"
    return build([(b"README.TXT", 0, data, data, b"SETUP.EXE")], base), {}


def dictionary(base):
    first = b"the first entry's text, which the second one refers back to"
    second = first + b", and more"
    return build([(b"A.TXT", 8, first, deflate(first), b"A.TXT"),
                  (b"B.TXT", 8, second, deflate(second, first), b"B.TXT")], base), {"A.TXT": first}


def oversize(base):
    return build([(b"A.TXT", 0, b"alpha", b"alpha", b"A.TXT")], base, (0x80000000, 5)), {}


def longer(base):
    data = b"x" * 100000
    return build([(b"BIG.TXT", 8, data, deflate(data), b"BIG.TXT")], base, (len(deflate(data)), 40000)), {}


KINDS = {"nested": nested, "shared": shared, "renamed": renamed, "dictionary": dictionary,
         "oversize": oversize, "longer": longer}


def main(args):
    if len(args) < 4 or args[0] not in KINDS or args[2] not in ("--stub", "--base"):
        sys.exit(__doc__)
    kind, out, how, value = args[:4]
    files = args[5] if args[4:5] == ["--files"] else None
    prefix = open(value, "rb").read() if how == "--stub" else b""
    base = len(prefix) if how == "--stub" else int(value)
    archive, extracted = KINDS[kind](base)
    with open(out, "wb") as f:
        f.write(prefix + archive)
    for name, data in extracted.items() if files else ():
        os.makedirs(files, exist_ok=True)
        with open(os.path.join(files, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1:])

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
  encrypted   FIRST.TXT, then SECRET.TXT marked encrypted (flag bit 0) in both
              headers, its data plain text with a right CRC-32
  short       SHORT.TXT stored, 5 bytes under a declared size of 10 with the
              CRC-32 of the 5
  shortstream SHORT.TXT deflated, its stream ending a byte before its size
  zeroname    FIRST.TXT, then "readme.txt<zero>.bat", then NEXT.TXT
  dotted      FIRST.TXT, then "doc.txt.", "sub./a.txt" and an empty name,
              which Windows would spell otherwise
  unicode     README.TXT whose Unicode Path fields, made for that name, say
              EVIL.BAT
  bidi        a name marked UTF-8 holding U+202E: "evil<U+202E>txt.exe"
  undercount  A.TXT, B.TXT and C.TXT, the end record counting two of them
  certificate EARLIER.TXT, then a second archive (LAST.TXT) behind it that the
              stub's PE certificate entry covers, holding no signature (only
              with --stub)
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


def local_header(shared, name, extra_length=0, extra=b""):
    return (struct.pack("<IH", 0x04034B50, 20) + shared +
            struct.pack("<HH", len(name), extra_length or len(extra)) + name + extra)


def central_header(shared, name, offset, extra=b""):
    return (struct.pack("<IHH", 0x02014B50, 20, 20) + shared +
            struct.pack("<HHHHHII", len(name), len(extra), 0, 0, 0, 0, offset) + name + extra)


def with_directory(archive, central, count, base):
    offset = base + len(archive)
    return archive + central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count,
                                           len(central), offset, 0)


def build(entries, base, sizes=None, flags=0, extra=b"", count=None):
    """A plain archive of (name, method, data, stored, local name) entries,
    with sizes, when given, recorded in place of the true ones, and flags
    and extra, when given, in the last entry's headers; with count, the end
    record counts that many entries."""
    archive, central = b"", b""
    for i, (name, method, data, stored, local_name) in enumerate(entries):
        last = i == len(entries) - 1
        shared = fields(method, data, stored, sizes)
        if last and flags:
            shared = struct.pack("<H", flags) + shared[2:]
        central += central_header(shared, name, base + len(archive), extra if last else b"")
        archive += local_header(shared, local_name, extra=extra if last else b"") + stored
    return with_directory(archive, central, len(entries) if count is None else count, base)


def stored(name, data):
    return (name, 0, data, data, name)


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


def encrypted(base):
    return build([stored(b"FIRST.TXT", b"first"), stored(b"SECRET.TXT", b"plain text")], base,
                 flags=1), {"FIRST.TXT": b"first"}


def short(base):
    archive = build([stored(b"SHORT.TXT", b"hello")], base, sizes=(5, 10))
    return archive, {}


def shortstream(base):
    data = b"s" * 5000
    return build([(b"SHORT.TXT", 8, data, deflate(data), b"SHORT.TXT")], base,
                 sizes=(len(deflate(data)), len(data) + 1)), {}


def zeroname(base):
    return build([stored(b"FIRST.TXT", b"first"), stored(b"readme.txt\0.bat", b"payload"),
                  stored(b"NEXT.TXT", b"next")], base), {"FIRST.TXT": b"first"}


def dotted(base):
    return build([stored(b"FIRST.TXT", b"first"), stored(b"doc.txt.", b"dot"), stored(b"sub./a.txt", b"sub"),
                  stored(b"", b"empty")], base), {"FIRST.TXT": b"first"}


def unicode_path(base):
    field = struct.pack("<BI", 1, zlib.crc32(b"README.TXT")) + b"EVIL.BAT"
    extra = struct.pack("<HH", 0x7075, len(field)) + field
    return build([stored(b"README.TXT", b"payload")], base, extra=extra), {"EVIL.BAT": b"payload"}


def bidi(base):
    name = "evil\u202etxt.exe".encode("utf-8")
    return build([stored(name, b"bidi")], base, flags=0x800), {"evil\u202etxt.exe": b"bidi"}


def undercount(base):
    return build([stored(b"A.TXT", b"alpha"), stored(b"B.TXT", b"beta"), stored(b"C.TXT", b"gamma")],
                 base, count=2), {}


def certificate(base):
    first = build([stored(b"EARLIER.TXT", b"earlier")], base)
    second = build([stored(b"LAST.TXT", b"last")], base + len(first))
    return first + second, {"LAST.TXT": b"last"}


def cover_last_archive(prefix, archive):
    """prefix (a PE file) with its certificate entry over the second of the
    two archives in archive, as a signature's entry would stand."""
    pe = struct.unpack_from("<I", prefix, 0x3C)[0]
    magic = struct.unpack_from("<H", prefix, pe + 24)[0]
    entry = pe + 24 + (96 if magic == 0x10B else 112) + 32
    last = archive.index(b"PK\x05\x06") + 22
    out = bytearray(prefix)
    struct.pack_into("<II", out, entry, len(prefix) + last, len(archive) - last)
    return bytes(out)


KINDS = {"nested": nested, "shared": shared, "renamed": renamed, "dictionary": dictionary,
         "oversize": oversize, "longer": longer, "encrypted": encrypted, "short": short,
         "shortstream": shortstream, "zeroname": zeroname, "dotted": dotted, "unicode": unicode_path, "bidi": bidi,
         "undercount": undercount, "certificate": certificate}


def main(args):
    if len(args) < 4 or args[0] not in KINDS or args[2] not in ("--stub", "--base"):
        sys.exit(__doc__)
    kind, out, how, value = args[:4]
    files = args[5] if args[4:5] == ["--files"] else None
    prefix = open(value, "rb").read() if how == "--stub" else b""
    base = len(prefix) if how == "--stub" else int(value)
    archive, extracted = KINDS[kind](base)
    if kind == "certificate" and prefix:
        prefix = cover_last_archive(prefix, archive)
    with open(out, "wb") as f:
        f.write(prefix + archive)
    for name, data in extracted.items() if files else ():
        os.makedirs(files, exist_ok=True)
        with open(os.path.join(files, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1:])

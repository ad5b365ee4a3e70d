#!/usr/bin/env python3
"""Damages one entry of a packed SFX in place, for scenarios that need what
`unspool pack` refuses to make.

usage: damage.py SFX ENTRY FIELD=VALUE...
  crc=0x...        the CRC-32 recorded in the local and central headers
  method=N         the method in both headers
  signature=0x...  the local header's signature
  name=NEW         the name in both headers (NEW as long as ENTRY, in bytes;
                   \\xNN stands for the byte NN, so any bytes can be written)
  flags=0x...      the general purpose flags in both headers
ENTRY is the entry's name as stored, in UTF-8. Positions in the file are
absolute, as the stub reads them.
"""
import codecs
import struct
import sys


def name_bytes(text):
    """The bytes a name argument stands for: its UTF-8, with \\xNN escapes."""
    return codecs.escape_decode(text.encode("utf-8"))[0]


def main(args):
    if len(args) < 3:
        sys.exit(__doc__)
    path, entry = args[0], args[1].encode("utf-8")
    data = bytearray(open(path, "rb").read())
    end = data.rfind(b"PK\x05\x06")
    count, _, directory = struct.unpack_from("<HII", data, end + 10)
    at = directory
    for _ in range(count):
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, at + 28)
        local = struct.unpack_from("<I", data, at + 42)[0]
        name = bytes(data[at + 46:at + 46 + name_length])
        if name == entry:
            break
        at += 46 + name_length + extra_length + comment_length
    else:
        sys.exit("damage.py: no entry %s in %s" % (args[1], path))
    for change in args[2:]:
        field, _, value = change.partition("=")
        if field == "crc":
            struct.pack_into("<I", data, at + 16, int(value, 0))
            struct.pack_into("<I", data, local + 14, int(value, 0))
        elif field == "method":
            struct.pack_into("<H", data, at + 10, int(value, 0))
            struct.pack_into("<H", data, local + 8, int(value, 0))
        elif field == "signature":
            struct.pack_into("<I", data, local, int(value, 0))
        elif field == "name" and len(name_bytes(value)) == len(entry):
            data[at + 46:at + 46 + len(entry)] = name_bytes(value)
            data[local + 30:local + 30 + len(entry)] = name_bytes(value)
        elif field == "flags":
            struct.pack_into("<H", data, at + 8, int(value, 0))
            struct.pack_into("<H", data, local + 6, int(value, 0))
        else:
            sys.exit("damage.py: cannot apply %s" % change)
    open(path, "wb").write(data)


if __name__ == "__main__":
    main(sys.argv[1:])

#!/usr/bin/env python3
"""Makes the folder that an end-to-end scenario packs with unspool pack.

usage: make-folder.py DIR
The tree is fixed: nested folders, an empty folder, an empty file, names
with blanks, a name of 150 characters, dates before 1980 and on an odd
second, a read-only file, incompressible data and text of several 32 KiB
windows. Times are in UTC (run-scenario sets TZ=UTC for the pack too).
"""
import calendar
import os
import random
import sys

LONG_NAME = "a name of a hundred and fifty characters, with spaces, " + "x" * 95
TEXT = b"Unspool end-to-end test data, line by line.\r\n"

# path relative to DIR, contents, modification time (UTC)
FILES = [
    ("README.TXT", TEXT * 70, (2021, 6, 15, 13, 45, 31)),
    ("docs/guide/deep/inside.txt", b"nested text", (2021, 6, 15, 13, 45, 30)),
    ("docs/" + LONG_NAME, b"a long name", (2000, 2, 29, 12, 0, 0)),
    ("empty file.txt", b"", (2010, 1, 1, 0, 0, 0)),
    ("name with spaces.txt", b"spaces", (1999, 12, 31, 23, 59, 59)),
    ("old/1975.txt", b"before DOS dates", (1975, 5, 5, 5, 5, 5)),
    ("read only.txt", b"do not touch", (2022, 2, 2, 2, 2, 2)),
    ("noise.bin", random.Random(1).randbytes(70000), (2024, 2, 3, 4, 5, 6)),
    ("big text.txt", TEXT * 5000, (2024, 2, 3, 4, 5, 7)),
]
EMPTY_FOLDER = "empty folder"


def stamp(path, when):
    seconds = calendar.timegm(when + (0, 0, 0))
    os.utime(path, (seconds, seconds))


def main(args):
    if len(args) != 1:
        sys.exit(__doc__)
    top = args[0]
    for name, data, when in FILES:
        path = os.path.join(top, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
        stamp(path, when)
    os.chmod(os.path.join(top, "read only.txt"), 0o444)
    os.makedirs(os.path.join(top, EMPTY_FOLDER), exist_ok=True)


if __name__ == "__main__":
    main(sys.argv[1:])

#!/usr/bin/env python3
"""Writes a ZIP archive for an end-to-end scenario.

usage: make-zip.py OUT.zip ENTRY...
  NAME=SIZE          a file of SIZE bytes of text, Deflate-compressed
  NAME=SIZE:stored   the same, stored
  NAME/              a directory entry
Names are stored exactly as given (a backslash stays a backslash). File
contents are a fixed text, so every run gives the same archive.
"""
import sys
import zipfile

TEXT = b"Unspool end-to-end test data, line by line.\r\n"
WHEN = (2026, 1, 2, 3, 4, 6)


def content(size):
    return (TEXT * (size // len(TEXT) + 1))[:size]


def main(args):
    if len(args) < 1:
        sys.exit(__doc__)
    with zipfile.ZipFile(args[0], "w") as archive:
        for entry in args[1:]:
            if entry.endswith("/") and "=" not in entry:
                archive.writestr(zipfile.ZipInfo(entry, WHEN), b"")
                continue
            name, _, size = entry.partition("=")
            size, _, method = size.partition(":")
            info = zipfile.ZipInfo(name, WHEN)
            info.compress_type = zipfile.ZIP_STORED if method == "stored" else zipfile.ZIP_DEFLATED
            archive.writestr(info, content(int(size)))


if __name__ == "__main__":
    main(sys.argv[1:])

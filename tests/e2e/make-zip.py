#!/usr/bin/env python3
"""Writes a ZIP archive for an end-to-end scenario.

usage: make-zip.py [--files DIR] OUT.zip ENTRY...
  NAME=SIZE          a file of SIZE bytes of text, Deflate-compressed
  NAME=SIZE:stored   the same, stored
  NAME/ or NAME\\     a directory entry
Names are stored exactly as given (a backslash stays a backslash). File
contents are a fixed text, so every run gives the same archive. With
--files, every entry is also written under DIR as it should come out,
either separator making a folder, for comparing with what was extracted.
"""
import os
import sys
import zipfile

TEXT = b"Unspool end-to-end test data, line by line.\r\n"
WHEN = (2026, 1, 2, 3, 4, 6)


def content(size):
    return (TEXT * (size // len(TEXT) + 1))[:size]


def write_reference(folder, name, data):
    path = os.path.join(folder, *name.replace("\\", "/").split("/"))
    if data is None:
        os.makedirs(path, exist_ok=True)
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def main(args):
    files = None
    if args[:1] == ["--files"]:
        files, args = args[1], args[2:]
    if len(args) < 1:
        sys.exit(__doc__)
    with zipfile.ZipFile(args[0], "w") as archive:
        for entry in args[1:]:
            if entry.endswith(("/", "\\")) and "=" not in entry:
                archive.writestr(zipfile.ZipInfo(entry, WHEN), b"")
                if files:
                    write_reference(files, entry, None)
                continue
            name, _, size = entry.partition("=")
            size, _, method = size.partition(":")
            info = zipfile.ZipInfo(name, WHEN)
            info.compress_type = zipfile.ZIP_STORED if method == "stored" else zipfile.ZIP_DEFLATED
            archive.writestr(info, content(int(size)))
            if files:
                write_reference(files, name, content(int(size)))


if __name__ == "__main__":
    main(sys.argv[1:])

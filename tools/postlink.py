#!/usr/bin/env python3
"""Post-link step of UNSPOOLX.EXE: gives the linked file our own DOS header and
DOS program, moves the Windows (PE) headers to 0x400 behind them and shifts the
sections' raw data to match, so that the file still ends with its last section.
Right after the section table it writes the stub's mark, by which unspool pack
knows its own stub and where it ends: MARK and the file's length."""
import os
import struct
import sys

PE_OFFSET = 0x400          # where the Windows header starts, named at 0x3C
DOS_PROGRAM_OFFSET = 0x200  # right after the 32-paragraph DOS header

# The DOS header, 0x00 to 0x1B. A DOS start loads the 678 bytes behind the
# header (3 pages, 166 bytes in the last) and runs the program at 0x200.
DOS_HEADER = struct.pack(
    "<2s13H",
    b"MZ",
    166,      # bytes in the last page
    3,        # pages of the file that DOS loads
    0,        # relocations
    32,       # header size in paragraphs (512 bytes)
    0,        # extra paragraphs, at least
    0xFFFF,   # extra paragraphs, at most
    0x0007,   # initial SS
    0x0100,   # initial SP
    0x4065,   # checksum
    0x0000,   # initial IP
    0x0000,   # initial CS
    0x0040,   # relocation table offset
    0,        # overlay number
)

MESSAGE = b"\r\nThis SFX archive requires Win3.1\r\nPKUNZIP.EXE may be used for DOS-based access\r\n"

# The DOS program, 16-bit real mode, loaded at CS:0000.
DOS_PROGRAM = (
    bytes([0xE8, len(MESSAGE) + 1, 0x00])  # 0000 call 0056: pushes 0003, the message
    + MESSAGE                               # 0003 the 82-byte message
    + b"$"                                  # 0055 end of text for DOS function 09h
    + bytes([
        0x5A,              # 0056 pop dx        DX = the message's offset
        0x0E,              # 0057 push cs
        0x1F,              # 0058 pop ds        DS = CS: the message is in this segment
        0xB4, 0x09,        # 0059 mov ah, 09h   print up to the "$"
        0xCD, 0x21,        # 005B int 21h
        0xB8, 0x01, 0x4C,  # 005D mov ax, 4C01h end the program with exit code 1
        0xCD, 0x21,        # 0060 int 21h       (does not return)
        0xF4,              # 0062 hlt           never reached; ends the 99 bytes
    ])
)
assert len(MESSAGE) == 82 and len(DOS_PROGRAM) == 99

# The mark, in the headers' padding behind the section table, which no loader
# reads: 16 bytes, then the stub's length in bytes (32 bits).
MARK = b"Unspool SFX stub"
assert len(MARK) == 16


def fail(path, text):
    """Ends the build step with a message naming the file."""
    sys.exit(f"postlink: {path}: {text}")


def align(value, alignment):
    """Returns value rounded up to a multiple of alignment."""
    return (value + alignment - 1) // alignment * alignment


def relink(image, path):
    """Returns the file rebuilt from the linked image: the DOS part, the PE
    headers at 0x400, and every section's raw data shifted by the growth of
    the headers. Refuses an image whose layout it cannot keep valid."""
    if image[:2] != b"MZ":
        fail(path, "not an MZ executable")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        fail(path, "no PE signature where the DOS header points")
    sections, symbols, optional_size = struct.unpack_from("<2xH4xI4xH", image, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    if magic != 0x10B:
        fail(path, "not a 32-bit PE image")
    file_alignment = struct.unpack_from("<I", image, optional + 36)[0]
    old_headers_size = struct.unpack_from("<I", image, optional + 60)[0]
    directories = struct.unpack_from("<I", image, optional + 92)[0]
    # File offsets outside the section table would go stale when the sections
    # move: a COFF symbol table, a certificate, debug data. A stripped mingw
    # link has none; anything else is refused rather than broken.
    if symbols:
        fail(path, "has a COFF symbol table (link with -s)")
    if directories > 4 and struct.unpack_from("<II", image, optional + 96 + 4 * 8) != (0, 0):
        fail(path, "has a certificate table")
    if directories > 6 and struct.unpack_from("<II", image, optional + 96 + 6 * 8) != (0, 0):
        fail(path, "has a debug directory")

    old_table = optional + optional_size
    headers = image[pe:old_table + 40 * sections]
    new_headers_size = align(PE_OFFSET + len(headers) + len(MARK) + 4, file_alignment)
    first_address = min(struct.unpack_from("<I", image, old_table + 40 * i + 12)[0]
                        for i in range(sections))
    if new_headers_size > first_address:
        fail(path, "the headers at 0x400 would overlap the first section")
    shift = new_headers_size - old_headers_size

    out = bytearray(new_headers_size)
    out[:len(DOS_HEADER)] = DOS_HEADER
    struct.pack_into("<I", out, 0x3C, PE_OFFSET)
    out[DOS_PROGRAM_OFFSET:DOS_PROGRAM_OFFSET + len(DOS_PROGRAM)] = DOS_PROGRAM
    out[PE_OFFSET:PE_OFFSET + len(headers)] = headers
    new_optional = PE_OFFSET + 24
    struct.pack_into("<I", out, new_optional + 60, new_headers_size)
    # The file is meant to grow by an appended archive, which would leave any
    # checksum stale; 0 is the value that tells the loader not to check.
    struct.pack_into("<I", out, new_optional + 64, 0)
    end = new_headers_size
    for i in range(sections):
        entry = PE_OFFSET + (old_table - pe) + 40 * i
        raw_size, raw_pointer = struct.unpack_from("<II", out, entry + 16)
        if raw_size == 0:
            continue
        if raw_pointer < old_headers_size or raw_pointer + raw_size > len(image):
            fail(path, f"section {i} lies outside the file's body")
        struct.pack_into("<I", out, entry + 20, raw_pointer + shift)
        end = max(end, raw_pointer + shift + raw_size)
    out += image[old_headers_size:]
    if len(out) != end:
        fail(path, f"{len(out) - end} bytes follow the last section")
    mark_at = PE_OFFSET + len(headers)
    out[mark_at:mark_at + len(MARK) + 4] = MARK + struct.pack("<I", len(out))
    return bytes(out)


def main():
    """Rebuilds the file named on the command line in place; a failure
    leaves it as the linker wrote it."""
    if len(sys.argv) != 2:
        sys.exit("usage: postlink.py UNSPOOLX.EXE")
    path = sys.argv[1]
    with open(path, "rb") as f:
        image = f.read()
    result = relink(image, path)
    with open(path + ".tmp", "wb") as f:
        f.write(result)
    os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()

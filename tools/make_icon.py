#!/usr/bin/env python3
"""Writes the program's icon file from its pixel map: 32 lines of 32 characters,
each a hex digit (an index into the 16 standard Windows colours) or "." for a
transparent pixel; lines starting with "#" are comments. The result is a .ico
holding one 32x32, 4-bit image."""
import struct
import sys

SIZE = 32
# The 16 colours every VGA display shows, as the icon's palette (RGB).
PALETTE = [
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
]
BITMAP_BYTES = SIZE * SIZE // 2 + SIZE * SIZE // 8   # 4-bit colours and the 1-bit mask
IMAGE_BYTES = 40 + 16 * 4 + BITMAP_BYTES             # 744


def read_map(path):
    """Returns the map as 32 rows of 32 characters, top row first; exits
    with a message naming the line when the map is malformed."""
    with open(path, encoding="ascii") as f:
        rows = [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]
    if len(rows) != SIZE:
        sys.exit(f"{path}: {len(rows)} rows, the icon needs {SIZE}")
    for number, row in enumerate(rows, 1):
        if len(row) != SIZE or any(c not in "0123456789ABCDEFabcdef." for c in row):
            sys.exit(f"{path}: row {number} is not {SIZE} hex digits or dots")
    return rows


def icon_image(rows):
    """Returns the 744-byte icon image: header, palette, XOR and AND bitmaps,
    both bottom row first as Windows stores them."""
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0, BITMAP_BYTES, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0)
                       for c in PALETTE)
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        indexes = [0 if c == "." else int(c, 16) for c in row]
        xor += bytes(indexes[i] << 4 | indexes[i + 1] for i in range(0, SIZE, 2))
        bits = 0
        for c in row:
            bits = bits << 1 | (c == ".")
        mask += bits.to_bytes(SIZE // 8, "big")
    image = header + palette + bytes(xor) + bytes(mask)
    assert len(image) == IMAGE_BYTES
    return image


def main():
    """Writes the icon file: its directory, the one entry and the image."""
    if len(sys.argv) != 3:
        sys.exit("usage: make_icon.py PIXEL_MAP OUTPUT.ico")
    image = icon_image(read_map(sys.argv[1]))
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    with open(sys.argv[2], "wb") as f:
        f.write(directory + entry + image)


if __name__ == "__main__":
    main()

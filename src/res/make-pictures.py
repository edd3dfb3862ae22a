#!/usr/bin/env python3
"""Draws the program's two pictures and writes them beside this script:
Folder.bmp, the browse buttons' 17 x 18 folder with a magnifier on navy (24-bit), and
Palvorin.ico, the 48 x 48 program icon in 256 colours. Run it by hand after a change;
the build uses the files it wrote, not the script."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

NAVY = (0, 0, 127)
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
YELLOW = (255, 255, 0)
GOLD = (192, 160, 0)
OLIVE = (128, 128, 0)
GREY = (128, 128, 128)
SILVER = (192, 192, 192)
CYAN = (160, 224, 255)


def folder_picture():
    width, height = 17, 18
    pixels = [[NAVY] * width for _ in range(height)]  # rows from the top

    def put(x, y, colour):
        if 0 <= x < width and 0 <= y < height:
            pixels[y][x] = colour

    # The folder: a tab on its top left, then the body, outlined in olive.
    for x in range(1, 7):
        put(x, 5, OLIVE)
    for x in range(1, 14):
        put(x, 6, OLIVE)
        put(x, 16, OLIVE)
    for y in range(5, 17):
        put(1, y, OLIVE)
    for y in range(6, 17):
        put(13, y, OLIVE)
    for y in range(6, 16):
        for x in range(2, 13):
            put(x, y, YELLOW if y < 9 or x < 10 else GOLD)
    for x in range(2, 6):
        put(x, 6, YELLOW)

    # The magnifier over the folder's right half: a glass and a handle going down-right.
    cx, cy, r = 10.0, 6.0, 3.6
    for y in range(height):
        for x in range(width):
            d = math.hypot(x - cx, y - cy)
            if d <= r - 1.0:
                put(x, y, CYAN if (x - cx) + (y - cy) < 0 else WHITE)
            elif d <= r + 0.3:
                put(x, y, BLACK)
    for step in range(4):
        put(13 + step, 9 + step, BLACK)
        put(13 + step, 10 + step, GREY)
    # The background stays at the bottom-left corner: it is what is drawn transparent.
    assert pixels[height - 1][0] == NAVY
    return width, height, pixels


def write_bmp(path, width, height, pixels):
    stride = (width * 3 + 3) & ~3
    rows = b""
    for row in reversed(pixels):  # bottom-up
        line = b"".join(bytes((b, g, r)) for (r, g, b) in row)
        rows += line + b"\0" * (stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(rows), 0, 0, 14 + len(header))
    with open(path, "wb") as out:
        out.write(file_header + header + rows)


def icon_picture():
    """A film frame with sprocket holes and a check mark: a movie made right."""
    size = 48
    colours = [None] * (size * size)  # None is transparent

    def put(x, y, colour):
        if 0 <= x < size and 0 <= y < size:
            colours[y * size + x] = colour

    film = (40, 40, 48)
    frame = (0, 0, 127)
    for y in range(4, 44):
        for x in range(2, 46):
            put(x, y, film)
    # Sprocket holes along the top and bottom edges.
    for x in range(5, 44, 6):
        for dx in range(3):
            for dy in range(3):
                put(x + dx, 6 + dy, SILVER)
                put(x + dx, 39 + dy, SILVER)
    # The picture area, navy with a lighter sky towards the top.
    for y in range(12, 36):
        for x in range(6, 42):
            t = (y - 12) / 24.0
            put(x, y, (int(40 * (1 - t)), int(60 * (1 - t)), int(127 + 100 * (1 - t))))
    for x in range(6, 42):
        put(x, 12, frame)
        put(x, 35, frame)
    # A thick yellow check mark across the picture.
    def thick_line(x0, y0, x1, y1, width, colour):
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 4) + 1
        for i in range(steps + 1):
            t = i / steps
            x = x0 + (x1 - x0) * t
            y = y0 + (y1 - y0) * t
            for yy in range(int(y - width), int(y + width) + 1):
                for xx in range(int(x - width), int(x + width) + 1):
                    if math.hypot(xx - x, yy - y) <= width:
                        put(xx, yy, colour)

    thick_line(13, 23, 20, 30, 2.6, OLIVE)
    thick_line(20, 30, 35, 15, 2.6, OLIVE)
    thick_line(13, 22, 20, 29, 2.0, YELLOW)
    thick_line(20, 29, 35, 14, 2.0, YELLOW)
    return size, colours


def write_ico(path, size, colours):
    palette = []
    for colour in colours:
        if colour is not None and colour not in palette:
            palette.append(colour)
    assert len(palette) <= 256
    palette += [BLACK] * (256 - len(palette))
    index = {c: i for i, c in enumerate(palette)}
    xor = b""
    mask = b""
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):  # bottom-up
        row = colours[y * size:(y + 1) * size]
        xor += bytes(index[c] if c is not None else 0 for c in row)
        line = bytearray(mask_stride)
        for x, c in enumerate(row):
            if c is None:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(line)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, len(xor) + len(mask), 0, 0,
                         256, 0)
    table = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    image = header + table + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 8, len(image), 6 + 16)
    with open(path, "wb") as out:
        out.write(directory + entry + image)


if __name__ == "__main__":
    write_bmp(os.path.join(HERE, "Folder.bmp"), *folder_picture())
    write_ico(os.path.join(HERE, "Palvorin.ico"), *icon_picture())

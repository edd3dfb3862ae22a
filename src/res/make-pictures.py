#!/usr/bin/env python3
"""Draws the program's pictures and writes them beside this script: the browse
buttons' folder with a magnifier on navy (24-bit), once for each scale of the window
(Folder.bmp, 17 x 18 pixels, then Folder125.bmp, Folder150.bmp and Folder200.bmp), and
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


# The browse buttons' picture for each scale of the window (the layout's scale, in
# percent), and the file each is written to. The buttons draw its black, the
# magnifier's rim and handle, in the system's button-text colour, so that it shows on
# any button face.
FOLDER_SCALES = [(100, "Folder.bmp"), (125, "Folder125.bmp"), (150, "Folder150.bmp"),
                 (200, "Folder200.bmp")]


def folder_picture(percent=100):
    """The folder with a magnifier, designed at 17 x 18 pixels and drawn at `percent`
    of that: each pixel takes the colour of the design at its centre, so that at 100
    the design's own pixels come out, and larger pictures keep its shapes."""
    scale = percent / 100.0
    width, height = int(17 * scale + 0.5), int(18 * scale + 0.5)

    def cells(u, v, left, right, top, bottom):
        # Whether the design point (u, v) lies in the design's pixels left..right,
        # top..bottom, each pixel a unit square around its centre.
        return left - 0.5 <= u < right + 0.5 and top - 0.5 <= v < bottom + 0.5

    def colour_at(u, v):
        colour = NAVY
        # The folder: a tab on its top left, then the body, outlined in olive.
        if (cells(u, v, 1, 6, 5, 5) or cells(u, v, 1, 13, 6, 6) or cells(u, v, 1, 13, 16, 16)
                or cells(u, v, 1, 1, 5, 16) or cells(u, v, 13, 13, 6, 16)):
            colour = OLIVE
        if cells(u, v, 2, 12, 6, 15):
            colour = YELLOW if v < 8.5 or u < 9.5 else GOLD
        # The magnifier over the folder's right half: a glass and a handle going
        # down-right.
        cx, cy, r = 10.0, 6.0, 3.6
        d = math.hypot(u - cx, v - cy)
        if d <= r - 1.0:
            colour = CYAN if (u - cx) + (v - cy) < 0 else WHITE
        elif d <= r + 0.3:
            colour = BLACK
        if 12.5 <= u < 16.5:
            if -0.5 <= u - v - 4 < 0.5:
                colour = BLACK
            elif -0.5 <= u - v - 3 < 0.5:
                colour = GREY
        return colour

    pixels = [[colour_at((x + 0.5) / scale - 0.5, (y + 0.5) / scale - 0.5) for x in range(width)]
              for y in range(height)]  # rows from the top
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
    for percent, name in FOLDER_SCALES:
        write_bmp(os.path.join(HERE, name), *folder_picture(percent))
    write_ico(os.path.join(HERE, "Palvorin.ico"), *icon_picture())

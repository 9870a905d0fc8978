#!/usr/bin/env python3
"""Draws the sketch view's cursors as 32 x 32 PNG files into res/cursors (run from the root). Its
drawing helpers serve buildtools/drawpalette.py too.

Each cursor is a few filled polygons with an outline; pixels not covered are transparent. The
hot spot of each picture is where the cursor table says (app/cursors.cpp)."""
import struct
import zlib

W = H = 32
BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)
GREY = (128, 128, 128, 255)
BLUE = (40, 90, 200, 255)
YELLOW = (250, 220, 60, 255)


def blank(size=W):
    return [[(0, 0, 0, 0)] * size for _ in range(size)]


def fill(img, poly, colour):
    # Even-odd scanline fill at pixel centres.
    for y in range(len(img)):
        yc = y + 0.5
        xs = []
        for i in range(len(poly)):
            (x1, y1), (x2, y2) = poly[i], poly[(i + 1) % len(poly)]
            if (y1 <= yc < y2) or (y2 <= yc < y1):
                xs.append(x1 + (yc - y1) * (x2 - x1) / (y2 - y1))
        xs.sort()
        for a, b in zip(xs[0::2], xs[1::2]):
            for x in range(len(img[0])):
                if a <= x + 0.5 < b:
                    img[y][x] = colour


def line(img, p, q, colour):
    (x1, y1), (x2, y2) = p, q
    n = int(max(abs(x2 - x1), abs(y2 - y1))) * 2 + 1
    for i in range(n + 1):
        x = x1 + (x2 - x1) * i / n
        y = y1 + (y2 - y1) * i / n
        xi, yi = int(x), int(y)
        if 0 <= xi < len(img[0]) and 0 <= yi < len(img):
            img[yi][xi] = colour


def shape(img, poly, inside, outline=BLACK):
    fill(img, poly, inside)
    for i in range(len(poly)):
        line(img, poly[i], poly[(i + 1) % len(poly)], outline)


def arrow(img, x, y, inside, outline=BLACK):
    shape(img, [(x, y), (x, y + 17), (x + 4, y + 13), (x + 7, y + 20), (x + 9, y + 19),
                (x + 6, y + 12), (x + 11, y + 12)], inside, outline)


def hand(img, x, y, inside, small=False):
    s = 0.7 if small else 1.0
    pts = [(0, 0), (3, 0), (3, 8), (12, 9), (13, 20), (9, 25), (2, 25), (-4, 15), (-3, 12),
           (0, 14)]
    shape(img, [(x + s * a, y + s * b) for a, b in pts], inside)


def write(name, img, folder="res/cursors"):
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in img)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", len(img[0]), len(img), 8, 6, 0,
                                                                    0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open("%s/%s.png" % (folder, name), "wb") as f:
        f.write(png)


def main():
    img = blank(); arrow(img, 3, 2, BLACK, WHITE); write("cursor_162", img)
    img = blank()
    shape(img, [(3, 15), (11, 7), (11, 12), (27, 12), (27, 18), (11, 18), (11, 23)], BLACK, WHITE)
    write("cursor_161", img)
    img = blank()
    for sx, sy in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
        tip = (15.5 + sx * 13, 15.5 + sy * 13)
        shape(img, [tip, (tip[0] - sx * 8, tip[1]), (tip[0] - sx * 5, tip[1] - sy * 3),
                    (15.5 + sx * 2, 15.5), (15.5, 15.5 + sy * 2),
                    (tip[0] - sx * 3, tip[1] - sy * 5), (tip[0], tip[1] - sy * 8)], BLACK, WHITE)
    write("cursor_163", img)
    img = blank(); hand(img, 6, 0, WHITE); write("cursor_149", img)
    img = blank(); arrow(img, 2, 0, WHITE); write("cursor_188", img)
    img = blank(); hand(img, 9, 2, WHITE, True); write("cursor_164", img)
    img = blank(); hand(img, 9, 2, BLACK, True); write("cursor_165", img)
    img = blank(); hand(img, 9, 2, WHITE, True)
    for p, q in (((20, 28), (24, 18)), ((24, 18), (28, 28)), ((21, 25), (27, 25))):
        line(img, p, q, BLACK)
    write("cursor_166", img)
    img = blank()
    for i in range(4):
        shape(img, [(4 + 5 * i, 2), (8 + 5 * i, 2), (8 + 5 * i, 14), (4 + 5 * i, 14)], WHITE)
    shape(img, [(3, 12), (24, 12), (24, 24), (17, 30), (8, 30), (3, 22)], WHITE)
    write("cursor_189", img)
    img = blank()
    shape(img, [(4, 8), (24, 8), (24, 24), (17, 29), (8, 29), (4, 22)], WHITE)
    for i in range(4):
        line(img, (8 + 4 * i, 8), (8 + 4 * i, 13), BLACK)
    write("cursor_186", img)
    img = blank()
    shape(img, [(6, 2), (28, 2), (28, 16), (12, 16), (3, 20), (8, 16), (6, 16)], WHITE)
    for p, q in (((14, 5), (20, 5)), ((20, 5), (20, 9)), ((20, 9), (17, 10)), ((17, 10), (17, 12))):
        line(img, p, q, BLACK)
    img[14][17] = BLACK
    write("cursor_1382", img)
    img = blank()
    shape(img, [(2, 25), (6, 19), (22, 3), (28, 9), (12, 25), (6, 29)], BLUE)
    write("cursor_295", img)
    img = blank()
    shape(img, [(6, 2), (9, 6), (26, 23), (23, 26), (6, 9)], YELLOW)
    write("cursor_297", img)
    img = blank()
    arrow(img, 5, 0, GREY)
    shape(img, [(16, 18), (25, 18), (25, 27), (16, 27)], (230, 60, 60, 255))
    shape(img, [(20, 22), (30, 22), (30, 31), (20, 31)], BLUE)
    write("cursor_292", img)
    # The drag hand of the reorderable lists: a hand with a double arrow up and down beside it.
    img = blank(); hand(img, 10, 4, WHITE)
    shape(img, [(26, 2), (30, 7), (27, 7), (27, 15), (25, 15), (25, 7), (22, 7)], BLACK, BLACK)
    shape(img, [(26, 29), (30, 24), (27, 24), (27, 16), (25, 16), (25, 24), (22, 24)], BLACK, BLACK)
    write("cursor_187", img)


if __name__ == "__main__":
    main()

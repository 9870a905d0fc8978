#!/usr/bin/env python3
"""Draws the tool palette's pictures as 40 x 40 PNG files into res/palette (run from the root):
tool_T.png for the tools 1 to 14 and 17; the custom tool in use (16) shows tool 14's picture. The
program adds the drop-down arrow of a group button when it loads them."""
import math
import sys
import os

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drawcursors import BLACK, WHITE, BLUE, YELLOW, blank, fill, line, shape, arrow, write  # noqa

S = 40
RED = (200, 40, 40, 255)
GREEN = (40, 150, 60, 255)
LIGHT = (170, 200, 240, 255)


def thick(img, p, q, colour, width=2):
    for dx in range(width):
        for dy in range(width):
            line(img, (p[0] + dx, p[1] + dy), (q[0] + dx, q[1] + dy), colour)


def disc(img, cx, cy, r, colour):
    fill(img, [(cx + r * math.cos(a / 16 * math.pi), cy + r * math.sin(a / 16 * math.pi))
               for a in range(32)], colour)


def ring(img, cx, cy, r, colour, start=0.0, end=2 * math.pi):
    n = 64
    pts = [(cx + r * math.cos(start + (end - start) * i / n),
            cy + r * math.sin(start + (end - start) * i / n)) for i in range(n + 1)]
    for p, q in zip(pts, pts[1:]):
        thick(img, p, q, colour)


def point(img, x, y, colour=BLUE):
    disc(img, x, y, 3.5, colour)


def head(img, tip, back, colour=BLACK):
    dx, dy = tip[0] - back[0], tip[1] - back[1]
    n = math.hypot(dx, dy)
    ux, uy = dx / n, dy / n
    shape(img, [tip, (tip[0] - 8 * ux + 4 * uy, tip[1] - 8 * uy - 4 * ux),
                (tip[0] - 8 * ux - 4 * uy, tip[1] - 8 * uy + 4 * ux)], colour, colour)


def pointer(img, x, y):
    arrow(img, x, y, BLACK, WHITE)


def main():
    pics = {}
    img = blank(S); pointer(img, 14, 8); pics[1] = img
    img = blank(S); pointer(img, 8, 4); ring(img, 22, 24, 11, RED, 0.2, 4.2); pics[2] = img
    img = blank(S); pointer(img, 6, 4)
    shape(img, [(20, 20), (35, 20), (35, 35), (20, 35)], (0, 0, 0, 0), RED)
    shape(img, [(20, 20), (26, 20), (26, 26), (20, 26)], WHITE, RED)
    pics[3] = img
    img = blank(S); disc(img, 20, 20, 6, BLUE); pics[4] = img
    img = blank(S); ring(img, 20, 20, 14, BLACK); point(img, 20, 20); pics[5] = img
    img = blank(S); thick(img, (8, 30), (31, 9), BLACK); point(img, 8, 31); point(img, 32, 9)
    pics[6] = img
    img = blank(S); thick(img, (8, 30), (30, 10), BLACK); point(img, 8, 31)
    head(img, (36, 4), (30, 10)); pics[7] = img
    img = blank(S); thick(img, (9, 30), (30, 10), BLACK); head(img, (36, 4), (30, 10))
    head(img, (4, 36), (10, 30)); pics[8] = img
    tri = [(6, 33), (20, 7), (34, 33)]
    img = blank(S)
    for i in range(3):
        thick(img, tri[i], tri[(i + 1) % 3], BLACK)
    for p in tri:
        point(img, *p)
    pics[9] = img
    img = blank(S); fill(img, tri, LIGHT)
    for i in range(3):
        thick(img, tri[i], tri[(i + 1) % 3], BLACK)
    for p in tri:
        point(img, *p)
    pics[10] = img
    img = blank(S); fill(img, tri, LIGHT)
    for p in tri:
        point(img, *p)
    pics[11] = img
    img = blank(S); disc(img, 20, 20, 15, BLUE); disc(img, 20, 12, 2.5, WHITE)
    fill(img, [(17.5, 17), (22.5, 17), (22.5, 30), (17.5, 30)], WHITE); pics[12] = img
    img = blank(S)
    shape(img, [(8, 34), (17, 6), (23, 6), (32, 34), (26, 34), (24, 27), (16, 27), (14, 34)],
          BLACK, BLACK)
    fill(img, [(17.5, 22), (22.5, 22), (20, 13)], (0, 0, 0, 0)); pics[13] = img
    img = blank(S)
    shape(img, [(6, 8), (20, 20), (6, 32)], GREEN)
    shape(img, [(18, 8), (32, 20), (18, 32)], GREEN); pics[14] = img
    img = blank(S)
    shape(img, [(8, 28), (27, 9), (33, 15), (14, 34)], YELLOW)
    shape(img, [(8, 28), (14, 34), (5, 37)], BLACK); pics[17] = img
    for t, img in pics.items():
        write("tool_%d" % t, img, "res/palette")


if __name__ == "__main__":
    main()

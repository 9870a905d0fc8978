#!/usr/bin/env python3
"""Draws the built-in picture icons as 32 x 32 PNG files into res/icons (run from the root): the
sketch, the document and the folder that collection entries show (rdb_sketch.png, rdb_doc.png,
rdb_folder.png). The program registers each as the resource IDR_PICICONRES_<NAME>."""
import sys
import os

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drawcursors import BLACK, WHITE, BLUE, YELLOW, blank, fill, line, shape, write  # noqa

RED = (200, 40, 40, 255)
PAPER = (250, 250, 245, 255)
FOLD = (210, 210, 200, 255)
FOLDER_BACK = (220, 170, 50, 255)


def page(img):
    # A sheet with its top-right corner folded over.
    shape(img, [(5, 2), (21, 2), (27, 8), (27, 30), (5, 30)], PAPER)
    shape(img, [(21, 2), (21, 8), (27, 8)], FOLD)


def dot(img, x, y, colour):
    for dx in (-1, 0, 1):
        for dy in (-1, 0, 1):
            img[y + dy][x + dx] = colour


def main():
    # The sketch: a triangle through three points on a sheet.
    img = blank()
    page(img)
    pts = [(9, 25), (23, 23), (14, 11)]
    for i in range(3):
        line(img, pts[i], pts[(i + 1) % 3], BLUE)
    for x, y in pts:
        dot(img, x, y, RED)
    write("rdb_sketch", img, "res/icons")
    # The document: a sheet with lines of text.
    img = blank()
    page(img)
    for y in range(12, 28, 4):
        line(img, (9, y), (23 if y < 24 else 17, y), BLACK)
    write("rdb_doc", img, "res/icons")
    # The folder: a back with a tab and a front flap.
    img = blank()
    shape(img, [(2, 7), (12, 7), (15, 10), (29, 10), (29, 27), (2, 27)], FOLDER_BACK)
    shape(img, [(2, 13), (29, 13), (29, 27), (2, 27)], YELLOW)
    write("rdb_folder", img, "res/icons")


if __name__ == "__main__":
    main()

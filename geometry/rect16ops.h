// Geometry's operations on the kernel's 16-bit screen rectangle: the empty sentinel, union,
// intersection, overlap, containment and the segment test. The empty rectangle is
// left = top = 0x7fff, right = bottom = -0x8000, so a union with it needs no test; any rectangle
// with right < left or bottom < top is empty.
#pragma once

#include "kernel/rect16.h"

// Sets r to the empty sentinel.
void Rect16SetEmpty(Rect16* r);
// 1 when right < left or bottom < top.
int Rect16IsEmpty(const Rect16* r);
// Grows a to include b. An empty b (the sentinel) leaves a unchanged.
void Rect16Union(Rect16* a, const Rect16* b);
// b becomes the intersection of a and b and the result is 1; when that is empty, b becomes the
// empty sentinel and the result is 0.
int Rect16Intersect(const Rect16* a, Rect16* b);
// 1 when a and b share at least one point; rectangles that only touch overlap.
int Rect16Overlap(const Rect16* a, const Rect16* b);
// 1 when inner lies inside outer, edges included.
int Rect16Contains(const Rect16* outer, const Rect16* inner);
// 1 when the screen segment p-q touches r: an end inside r (edges included) or the segment
// crossing one of r's four edges.
int Rect16HitsSegment(const Rect16* r, Point16 p, Point16 q);

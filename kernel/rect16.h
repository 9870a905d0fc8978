// The kernel's 16-bit screen rectangle and screen point, and every operation on them. Both edges
// belong to the rectangle: a point is inside when left <= x <= right and top <= y <= bottom. The
// empty rectangle is left = top = 0x7fff, right = bottom = -0x8000, so a union with it needs no
// test; any rectangle with right < left or bottom < top is empty.
#pragma once

#include <cstdint>

struct Point16 {
    int16_t x;  // screen pixels, growing rightward
    int16_t y;  // screen pixels, growing downward
};

struct Rect16 {
    int16_t left;
    int16_t top;
    int16_t right;   // inclusive
    int16_t bottom;  // inclusive
};

// pt = ((left + right) / 2, (top + bottom) / 2), each sum divided with truncation toward zero.
void Rect16Center(const Rect16* r, Point16* pt);
// 1 when the point lies inside or on an edge, else 0.
int Rect16ContainsPoint(const Rect16* r, Point16 pt);
// Adds dx to left and right and dy to top and bottom, wrapping modulo 2^16.
void Rect16Offset(Rect16* r, int dx, int dy);
// left += dx, right -= dx, top += dy, bottom -= dy, wrapping modulo 2^16.
void Rect16Inset(Rect16* r, int dx, int dy);
// The same changes as Rect16Inset, each clamped to the 16-bit range; negative dx, dy grow the
// rectangle.
void Rect16InsetSaturated(Rect16* r, int dx, int dy);
// *v = *v + d, clamped to -32768 ... 32767.
void Int16AddSaturated(int16_t* v, int d);
// 1 when all four fields are equal.
int Rect16Equal(const Rect16* a, const Rect16* b);
// Sets r to the empty sentinel.
void Rect16SetEmpty(Rect16* r);
// 1 when right < left or bottom < top.
int Rect16IsEmpty(const Rect16* r);
// Grows a to include b. An empty b (the sentinel) leaves a unchanged. Inline: every invalidation
// runs it several times per object.
inline void Rect16Union(Rect16* a, const Rect16* b) {
    a->left = a->left < b->left ? a->left : b->left;
    a->top = a->top < b->top ? a->top : b->top;
    a->right = a->right > b->right ? a->right : b->right;
    a->bottom = a->bottom > b->bottom ? a->bottom : b->bottom;
}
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

/*
 * Rectangle arithmetic on 16-bit edges, where all four edges belong to the rectangle, so left
 * equal to right still holds points. Rect16Intersect and Rect16HitsSegment ask Rect16IsEmpty
 * first, while the other tests get by on edge comparisons alone.
 */
#include "geometry/rect16ops.h"

#include <algorithm>

#include "geometry/geom.h"

void Rect16SetEmpty(Rect16* r) {
    r->left = 0x7fff;
    r->top = 0x7fff;
    r->right = -0x8000;
    r->bottom = -0x8000;
}

int Rect16IsEmpty(const Rect16* r) {
    return r->right < r->left || r->bottom < r->top;
}

// Only the sentinel is neutral here: an empty b with left 50 and right 40 still pushes a right
// edge of 20 out to 40.
void Rect16Union(Rect16* a, const Rect16* b) {
    a->left = std::min(a->left, b->left);
    a->top = std::min(a->top, b->top);
    a->right = std::max(a->right, b->right);
    a->bottom = std::max(a->bottom, b->bottom);
}

int Rect16Intersect(const Rect16* a, Rect16* b) {
    // Built in a local because b is both operand and result.
    Rect16 r = {std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
                std::min(a->bottom, b->bottom)};
    if (Rect16IsEmpty(&r)) {
        Rect16SetEmpty(b);
        return 0;
    }
    *b = r;
    return 1;
}

int Rect16Overlap(const Rect16* a, const Rect16* b) {
    return std::max(a->left, b->left) <= std::min(a->right, b->right) &&
           std::max(a->top, b->top) <= std::min(a->bottom, b->bottom);
}

// The sentinel as inner passes against any outer.
int Rect16Contains(const Rect16* outer, const Rect16* inner) {
    return outer->left <= inner->left && inner->right <= outer->right && outer->top <= inner->top &&
           inner->bottom <= outer->bottom;
}

int Rect16HitsSegment(const Rect16* r, Point16 p, Point16 q) {
    // An empty rectangle holds no point; its inverted edges must not be crossed either.
    if (Rect16IsEmpty(r)) return 0;
    if (Rect16ContainsPoint(r, p) || Rect16ContainsPoint(r, q)) return 1;
    Point16 tl = {r->left, r->top}, tr = {r->right, r->top};
    Point16 bl = {r->left, r->bottom}, br = {r->right, r->bottom};
    // Reached with both ends outside, when the segment can still pass right through.
    return GeomSegments16Cross(p, q, tl, tr) || GeomSegments16Cross(p, q, tr, br) ||
           GeomSegments16Cross(p, q, br, bl) || GeomSegments16Cross(p, q, bl, tl);
}

/*
 * Does the arithmetic and tests for rectangles with 16-bit edges, in which all four edges belong
 * to the rectangle, so left equal to right is still one column wide. A rectangle is empty once
 * right is below left or bottom below top, and the tests rely on that inversion. Moving and
 * insetting come in a wrapping form and, for insetting, a clamping one.
 */
#include "kernel/rect16.h"

#include <algorithm>

#include "geometry/geom.h"

// Sums are taken in 64 bits (no overflow for any int delta); converting them to int16_t is modulo
// 2^16 in C++20, which is the wrap wanted.
static int16_t wrap(int64_t v) {
    return static_cast<int16_t>(v);
}

// The sums are formed in int, so they cannot overflow; the halving truncates toward zero, so edges
// -3 and 0 give -1.
void Rect16Center(const Rect16* r, Point16* pt) {
    pt->x = int16_t((r->left + r->right) / 2);
    pt->y = int16_t((r->top + r->bottom) / 2);
}

int Rect16ContainsPoint(const Rect16* r, Point16 pt) {
    return r->left <= pt.x && pt.x <= r->right && r->top <= pt.y && pt.y <= r->bottom;
}

void Rect16Offset(Rect16* r, int dx, int dy) {
    r->left = wrap(int64_t(r->left) + dx);
    r->right = wrap(int64_t(r->right) + dx);
    r->top = wrap(int64_t(r->top) + dy);
    r->bottom = wrap(int64_t(r->bottom) + dy);
}

// Negative deltas grow the rectangle. Too large an inset inverts it: edges 0 and 10 with dx 6
// become 6 and 4, which counts as empty.
void Rect16Inset(Rect16* r, int dx, int dy) {
    r->left = wrap(int64_t(r->left) + dx);
    r->right = wrap(int64_t(r->right) - dx);
    r->top = wrap(int64_t(r->top) + dy);
    r->bottom = wrap(int64_t(r->bottom) - dy);
}

void Int16AddSaturated(int16_t* v, int d) {
    // In 64 bits so that no d, however large, overflows the sum.
    int64_t sum = int64_t(*v) + d;
    *v = int16_t(sum > INT16_MAX ? INT16_MAX : sum < INT16_MIN ? INT16_MIN : sum);
}

void Rect16InsetSaturated(Rect16* r, int dx, int dy) {
    Int16AddSaturated(&r->left, dx);
    // INT32_MIN has no positive counterpart in int; INT32_MAX serves instead, since either would
    // clamp the edge to 32767.
    Int16AddSaturated(&r->right, dx == INT32_MIN ? INT32_MAX : -dx);
    Int16AddSaturated(&r->top, dy);
    Int16AddSaturated(&r->bottom, dy == INT32_MIN ? INT32_MAX : -dy);
}

int Rect16Equal(const Rect16* a, const Rect16* b) {
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// The edges are the extreme values the wrong way round, so taking the minimum and maximum with
// another rectangle's edges yields that rectangle.
void Rect16SetEmpty(Rect16* r) {
    r->left = 0x7fff;
    r->top = 0x7fff;
    r->right = -0x8000;
    r->bottom = -0x8000;
}

int Rect16IsEmpty(const Rect16* r) {
    return r->right < r->left || r->bottom < r->top;
}

int Rect16Intersect(const Rect16* a, Rect16* b) {
    // Built in a local because b is also an input. If either input is empty, the result stays
    // inverted.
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

// The value from Rect16SetEmpty passes as inner for every outer.
int Rect16Contains(const Rect16* outer, const Rect16* inner) {
    return outer->left <= inner->left && inner->right <= outer->right && outer->top <= inner->top &&
           inner->bottom <= outer->bottom;
}

int Rect16HitsSegment(const Rect16* r, Point16 p, Point16 q) {
    // An empty rectangle holds no point; its inverted edges must not be crossed either.
    if (Rect16IsEmpty(r)) return 0;
    // A segment wholly inside crosses no side, so the endpoints are tested first.
    if (Rect16ContainsPoint(r, p) || Rect16ContainsPoint(r, q)) return 1;
    Point16 tl = {r->left, r->top}, tr = {r->right, r->top};
    Point16 bl = {r->left, r->bottom}, br = {r->right, r->bottom};
    return GeomSegments16Cross(p, q, tl, tr) || GeomSegments16Cross(p, q, tr, br) ||
           GeomSegments16Cross(p, q, br, bl) || GeomSegments16Cross(p, q, bl, tl);
}

#include "kernel/rect16.h"

// Sums are taken in 64 bits (no overflow for any int delta); converting them to int16_t is modulo
// 2^16 in C++20, which is the wrap wanted.
static int16_t wrap(int64_t v) {
    return static_cast<int16_t>(v);
}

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
    Int16AddSaturated(&r->right, dx == INT32_MIN ? INT32_MAX : -dx);
    Int16AddSaturated(&r->top, dy);
    Int16AddSaturated(&r->bottom, dy == INT32_MIN ? INT32_MAX : -dy);
}

int Rect16Equal(const Rect16* a, const Rect16* b) {
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

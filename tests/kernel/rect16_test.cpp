/*
 * Tables of literal inputs and expected results pin down the arithmetic of 16-bit rectangles and
 * points: where a coordinate wraps, where it clamps and which way a division rounds. Two
 * conventions run through the tests. Right and bottom edges belong to the rectangle, so touching
 * corners overlap, and the empty rectangle is inverted, with its low edges at 32767 and its high
 * edges at -32768. That choice makes it neutral in a union. Results are compared through the same
 * equality function that has its own test here.
 */
#include "kernel/rect16.h"

#include <gtest/gtest.h>

namespace {

// Const references let a test pass a temporary such as Rect16{...}, whose address could not be
// taken directly at the call.
bool same(const Rect16& a, const Rect16& b) {
    return Rect16Equal(&a, &b);
}

TEST(Rect16Ops, OffsetAndInsetWrap) {
    // Wrapping rows work modulo 65536: 32760 + 10 = 32770 becomes -32766, and a shift by 65536
    // changes nothing. An inset adds to left and top and subtracts from right and bottom, so dx =
    // -1 turns the left edge -32768 into 32767 and the right edge 32767 into -32768.
    const struct {
        const char* op;  // "offset", "inset" or "saturated"
        Rect16 in;
        int dx, dy;
        Rect16 out;
    } cases[] = {
        {"offset", {0, 0, 10, 10}, 5, -5, {5, -5, 15, 5}},
        {"offset", {32760, 0, 32767, 1}, 10, 0, {-32766, 0, -32759, 1}},
        {"offset", {-32768, -32768, 0, 0}, 0, -1, {-32768, 32767, 0, -1}},
        {"offset", {0, 0, 1, 1}, 65536, -65536, {0, 0, 1, 1}},
        {"inset", {0, 0, 10, 10}, 2, 3, {2, 3, 8, 7}},
        {"inset", {-32768, 0, 32767, 0}, -1, 0, {32767, 0, -32768, 0}},
        {"saturated", {0, 0, 10, 10}, 2, 3, {2, 3, 8, 7}},
        {"saturated", {-32760, -5, 32760, 5}, -20, -3, {-32768, -8, 32767, 8}},
        {"saturated", {32000, -32000, -32000, 32000}, 1000, -1000, {32767, -32768, -32768, 32767}},
        {"saturated", {0, 0, 0, 0}, INT32_MIN, INT32_MAX, {-32768, 32767, 32767, -32768}},
    };
    for (const auto& c : cases) {
        Rect16 r = c.in;
        // The first letter alone picks the operation. A new operation needs a first letter of its
        // own, or its rectangle would be compared unchanged or changed twice.
        if (c.op[0] == 'o') Rect16Offset(&r, c.dx, c.dy);
        if (c.op[0] == 'i') Rect16Inset(&r, c.dx, c.dy);
        // The INT32_MIN row matters because -INT32_MIN does not fit an int: the right edge, 0 -
        // INT32_MIN, must still end at 32767.
        if (c.op[0] == 's') Rect16InsetSaturated(&r, c.dx, c.dy);
        EXPECT_TRUE(same(r, c.out))
            << c.op << " (" << c.in.left << ", " << c.in.top << ") by " << c.dx << ", " << c.dy
            << " gave " << r.left << " " << r.top << " " << r.right << " " << r.bottom;
    }
}

TEST(Rect16Ops, AddSaturated) {
    // Both sides of the clamp are covered. 32767 - 65535 is exactly -32768 and needs no clamping,
    // while -1 + INT32_MAX is far above the range and stops at 32767.
    const struct {
        int16_t v;
        int d;
        int16_t out;
    } cases[] = {
        {32000, 1000, 32767},   {-32000, -1000, -32768}, {32767, 1, 32767}, {-32768, -1, -32768},
        {0, 32767, 32767},      {0, -32768, -32768},     {100, -50, 50},    {-1, INT32_MAX, 32767},
        {1, INT32_MIN, -32768}, {32767, -65535, -32768}, {5, 0, 5},
    };
    for (const auto& c : cases) {
        int16_t v = c.v;
        Int16AddSaturated(&v, c.d);
        EXPECT_EQ(v, c.out) << c.v << " + " << c.d;
    }
}

TEST(Rect16Ops, CenterTruncatesTowardZero) {
    // Negative odd sums tell division from a shift: (-3 + 0) / 2 gives -1, where an arithmetic
    // shift would give -2. The rows near the limits have sums such as 32766 + 32767 = 65533, which
    // need more than 16 bits before halving to 32766.
    const struct {
        Rect16 r;
        int16_t x, y;
    } cases[] = {
        {{-3, -3, 0, 0}, -1, -1},
        {{0, 0, 3, 3}, 1, 1},
        {{-5, 2, 4, 7}, 0, 4},
        {{-32768, -32768, 32767, 32767}, 0, 0},
        {{32767, -32768, 32767, -32768}, 32767, -32768},
        {{-32768, 32766, -32767, 32767}, -32767, 32766},
    };
    for (const auto& c : cases) {
        Point16 pt;
        Rect16Center(&c.r, &pt);
        EXPECT_EQ(pt.x, c.x);
        EXPECT_EQ(pt.y, c.y);
    }
}

TEST(Rect16Ops, ContainsPointOnBothEdges) {
    // The outside points lie one unit beyond each of the four edges, so an edge test that is off
    // by one fails.
    const Rect16 r = {-10, 5, 20, 15};
    const struct {
        Point16 pt;
        int inside;
    } cases[] = {
        {{-10, 5}, 1},  {{20, 15}, 1}, {{-10, 15}, 1}, {{20, 5}, 1}, {{0, 10}, 1},
        {{-11, 10}, 0}, {{21, 10}, 0}, {{0, 4}, 0},    {{0, 16}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Rect16ContainsPoint(&r, c.pt), c.inside) << c.pt.x << ", " << c.pt.y;
    }
    // The empty rectangle contains nothing.
    const Rect16 empty = {0x7fff, 0x7fff, -0x8000, -0x8000};
    // With left at 32767 and right at -32768 no x can satisfy both bounds.
    EXPECT_EQ(Rect16ContainsPoint(&empty, Point16{0, 0}), 0);
}

TEST(Rect16Ops, Equal) {
    const Rect16 a = {1, 2, 3, 4};
    // Each entry differs from a in one field, so a comparison that skips a field is caught.
    const Rect16 cases[] = {{9, 2, 3, 4}, {1, 9, 3, 4}, {1, 2, 9, 4}, {1, 2, 3, 9}};
    EXPECT_EQ(Rect16Equal(&a, &a), 1);
    const Rect16 copy = a;
    EXPECT_EQ(Rect16Equal(&a, &copy), 1);
    for (const Rect16& b : cases) EXPECT_EQ(Rect16Equal(&a, &b), 0);
}

TEST(Rect16Ops, UnionIntersectOverlapContains) {
    Rect16 empty;
    Rect16SetEmpty(&empty);
    EXPECT_TRUE(same(empty, Rect16{0x7fff, 0x7fff, -0x8000, -0x8000}));
    EXPECT_TRUE(Rect16IsEmpty(&empty));

    const Rect16 r = {-5, 3, 20, 40};
    Rect16 u = r;
    // The empty rectangle is tried on both sides: min(-5, 32767) and max(20, -32768) give back r's
    // own edges without a special case.
    Rect16Union(&u, &empty);
    EXPECT_TRUE(same(u, r));
    u = empty;
    Rect16Union(&u, &r);
    EXPECT_TRUE(same(u, r));
    const Rect16 far = {100, -10, 101, -9};
    // The gap between the two is covered as well, since a union is the bounding box: top is min(3,
    // -10) = -10 and right is max(20, 101) = 101.
    Rect16Union(&u, &far);
    EXPECT_TRUE(same(u, Rect16{-5, -10, 101, 40}));

    Rect16 b = far;
    // The result goes into the second argument. When nothing is shared it becomes the standard
    // empty rectangle, not a leftover inverted one.
    EXPECT_EQ(Rect16Intersect(&r, &b), 0);
    EXPECT_TRUE(same(b, empty));
    b = {10, 10, 30, 30};
    EXPECT_EQ(Rect16Intersect(&r, &b), 1);
    EXPECT_TRUE(same(b, Rect16{10, 10, 20, 30}));
    b = {20, 40, 25, 45};  // a single shared corner pixel
    EXPECT_EQ(Rect16Intersect(&r, &b), 1);
    EXPECT_TRUE(same(b, Rect16{20, 40, 20, 40}));

    const struct {
        Rect16 a, b;
        int overlap;
    } overlaps[] = {
        {{0, 0, 10, 10}, {10, 10, 20, 20}, 1},  // touching corners overlap
        {{0, 0, 10, 10}, {11, 0, 20, 10}, 0},
        {{0, 0, 10, 10}, {0, 11, 10, 20}, 0},
        {{0, 0, 10, 10}, {2, 2, 3, 3}, 1},
        {{0, 0, 10, 10}, {0x7fff, 0x7fff, -0x8000, -0x8000}, 0},
    };
    for (const auto& c : overlaps) {
        EXPECT_EQ(Rect16Overlap(&c.a, &c.b), c.overlap);
        EXPECT_EQ(Rect16Overlap(&c.b, &c.a), c.overlap);
    }

    const Rect16 outer = {0, 0, 10, 10};
    // One edge of pokesOut is outside, 11 against 10, which is enough to refuse it; an equal
    // rectangle counts as contained.
    const Rect16 inside = {0, 0, 10, 10}, pokesOut = {1, 1, 11, 9}, apart = {20, 20, 30, 30};
    EXPECT_EQ(Rect16Contains(&outer, &inside), 1);
    EXPECT_EQ(Rect16Contains(&outer, &pokesOut), 0);
    EXPECT_EQ(Rect16Contains(&outer, &apart), 0);
}

TEST(Rect16Ops, HitsSegment) {
    const Rect16 r = {0, 0, 10, 10};
    const struct {
        Point16 p, q;
        int hit;
    } hits[] = {
        {{-5, 5}, {15, 5}, 1},    // crosses with neither end inside
        {{-5, -5}, {15, 15}, 1},  // through two corners
        {{5, 5}, {100, 100}, 1},  // one end inside
        {{10, 10}, {20, 20}, 1},  // an end on the corner
        {{-5, 11}, {15, 11}, 0},
        {{-5, 0}, {15, 0}, 1},  // along the top edge, crossing the side edges at corners
        {{11, -5}, {30, 20}, 0},
        {{-30000, -30000}, {30000, 30000}, 1},
        {{-30000, 30000}, {30000, 29000}, 0},
    };
    for (const auto& c : hits) {
        EXPECT_EQ(Rect16HitsSegment(&r, c.p, c.q), c.hit) << c.p.x << "," << c.p.y;
        EXPECT_EQ(Rect16HitsSegment(&r, c.q, c.p), c.hit);
    }
    // The falling diagonal has a bounding box that covers this corner, yet the line stays far from
    // it, so comparing boxes is not enough. Coordinate differences of 60000 also give products up
    // to 3.6e9, beyond a signed 32-bit int.
    const Rect16 corner = {29990, 29990, 30000, 30000};
    EXPECT_EQ(Rect16HitsSegment(&corner, {-30000, 30000}, {30000, -30000}), 0);
    EXPECT_EQ(Rect16HitsSegment(&corner, {-30000, -30000}, {30000, 30000}), 1);
    Rect16 empty;
    Rect16SetEmpty(&empty);
    EXPECT_EQ(Rect16HitsSegment(&empty, {-30000, -30000}, {30000, 30000}), 0);
}

}  // namespace

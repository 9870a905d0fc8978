#include "kernel/rect16.h"

#include <gtest/gtest.h>

namespace {

bool same(const Rect16& a, const Rect16& b) {
    return Rect16Equal(&a, &b);
}

TEST(Rect16Ops, OffsetAndInsetWrap) {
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
        if (c.op[0] == 'o') Rect16Offset(&r, c.dx, c.dy);
        if (c.op[0] == 'i') Rect16Inset(&r, c.dx, c.dy);
        if (c.op[0] == 's') Rect16InsetSaturated(&r, c.dx, c.dy);
        EXPECT_TRUE(same(r, c.out))
            << c.op << " (" << c.in.left << ", " << c.in.top << ") by " << c.dx << ", " << c.dy
            << " gave " << r.left << " " << r.top << " " << r.right << " " << r.bottom;
    }
}

TEST(Rect16Ops, AddSaturated) {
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
    EXPECT_EQ(Rect16ContainsPoint(&empty, Point16{0, 0}), 0);
}

TEST(Rect16Ops, Equal) {
    const Rect16 a = {1, 2, 3, 4};
    const Rect16 cases[] = {{9, 2, 3, 4}, {1, 9, 3, 4}, {1, 2, 9, 4}, {1, 2, 3, 9}};
    EXPECT_EQ(Rect16Equal(&a, &a), 1);
    const Rect16 copy = a;
    EXPECT_EQ(Rect16Equal(&a, &copy), 1);
    for (const Rect16& b : cases) EXPECT_EQ(Rect16Equal(&a, &b), 0);
}

}  // namespace

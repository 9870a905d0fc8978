// Balloon placement; see balloonplace.h.
#include "text/balloonplace.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "draw/balloonshape.h"

namespace {

// Coordinates are widened to 64 bits because a Rect16 area can pass 4,000,000,000, and the scoring
// then multiplies areas by up to 100.
struct Box {
    int64_t left, top, right, bottom;
};

Box boxOf(const Rect16& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// An empty or inverted box has area 0, so overlap() can pass the raw intersection of two disjoint
// boxes without testing it first.
int64_t area(const Box& b) {
    return b.right > b.left && b.bottom > b.top ? (b.right - b.left) * (b.bottom - b.top) : 0;
}

int64_t overlap(const Box& a, const Box& b) {
    return area({std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)});
}

// 10 x p x k for p percent of the box outside or covered: k is 10 above 10 percent, else 2.
int64_t percentTerm(int64_t part, int64_t whole) {
    if (whole <= 0) return 0;
    // Truncation decides which factor applies: 10.9 percent counts as 10 and costs 10 * 10 * 2 =
    // 200, while 11 percent costs 10 * 11 * 10 = 1100.
    const int64_t p = 100 * part / whole;
    return 10 * p * (p > 10 ? 10 : 2);
}

// Saturates instead of wrapping, so a box pushed past the 16-bit range is squashed at the edge and
// does not reappear on the other side.
int16_t clamp16(int v) {
    return int16_t(std::clamp(v, -32768, 32767));
}

Rect16 offsetBy(const Rect16& r, Point16 d) {
    return Rect16{clamp16(r.left + d.x), clamp16(r.top + d.y), clamp16(r.right + d.x),
                  clamp16(r.bottom + d.y)};
}

}  // namespace

// No term is negative, so a running score that has reached limit cannot drop below it again and
// the early returns lose no better candidate.
int64_t BalloonPlacementScore(const Rect16* candidate, const BalloonScene* scene, int64_t limit) {
    const Box b = boxOf(*candidate);
    const int64_t boxArea = area(b);
    Box w = boxOf(scene->window);
    // A window under 20 pixels wide or high turns inverted here, and every candidate then scores
    // as outside.
    w.left += 10, w.top += 10, w.right -= 10, w.bottom -= 10;
    if (overlap(b, w) == 0) return kBalloonScoreOutside;
    int64_t score = percentTerm(boxArea - overlap(b, w), boxArea);
    if (score >= limit) return score;
    for (int i = 0; i < std::min(scene->coveringCount, 9); ++i) {
        score += percentTerm(overlap(b, boxOf(scene->covering[i])), boxArea);
        if (score >= limit) return score;
    }
    for (int i = 0; i < scene->balloonCount; ++i) {
        const Box other = boxOf(scene->balloons[i]);
        // With a whole of 1000, a part of 99 costs 4 and a part of 100 costs 7 + 9 = 16.
        const int64_t whole = area(other), part = overlap(b, other);
        // o = part / whole: 4 below 0.1, else 7 + 93 o.
        score += whole <= 0 || 10 * part < whole ? 4 : 7 + 93 * part / whole;
        if (score >= limit) return score;
    }
    if (scene->avoid) {
        const Box avoid = boxOf(*scene->avoid);
        const int64_t whole = area(avoid), part = overlap(b, avoid);
        if (part > 0) score += 10 * part > whole ? 200 : 50;
        if (score >= limit) return score;
    }
    for (int i = 0; i < scene->objectCount; ++i) {
        const Box obj = boxOf(scene->objects[i]);
        const int64_t whole = area(obj), part = overlap(b, obj);
        score += whole > 0 && 4 * part > whole ? 50 : 10;
        if (score >= limit) return score;
    }
    // Nearer the window's centre costs more, up to 10 at the centre.
    const Box win = boxOf(scene->window);
    const int64_t bx = (b.left + b.right) / 2, by = (b.top + b.bottom) / 2;
    const int64_t wx = (win.left + win.right) / 2, wy = (win.top + win.bottom) / 2;
    const int64_t d = int64_t(std::hypot(double(bx - wx), double(by - wy)));
    const int64_t r =
        int64_t(std::hypot(double(win.right - win.left), double(win.bottom - win.top)) / 2);
    // The test also keeps r = 0 from dividing. With r = 500, a distance of 250 adds 5.
    if (d < r) score += int64_t(10 * (1 - double(d) / double(r)));
    return score;
}

bool BalloonPlaceBest(int textWidth, int textHeight, int tailRequested, const Point16* anchors,
                      int count, const BalloonScene* scene, BalloonPlace* out) {
    bool found = false;
    // The start value lies above kBalloonScoreOutside, so a candidate outside the window is still
    // taken when nothing better turns up.
    int64_t best = std::numeric_limits<int64_t>::max();
    Rect16 rect, textRect;
    Point16 origin;
    for (int shape = 0; GfxGradientShapeGeometry(shape, textWidth, textHeight, tailRequested, &rect,
                                                 &origin, &textRect);
         ++shape) {
        for (int i = 0; i < count; ++i) {
            const Rect16 box = offsetBy(rect, anchors[i]);
            const int64_t score = BalloonPlacementScore(&box, scene, best);
            // Scores cut short at the limit end here, so the score stored in out is a complete
            // one.
            if (found && score >= best) continue;
            found = true;
            best = score;
            *out = BalloonPlace{
                shape,
                anchors[i],
                box,
                offsetBy(textRect, anchors[i]),
                Point16{clamp16(origin.x + anchors[i].x), clamp16(origin.y + anchors[i].y)},
                score};
        }
    }
    return found;
}

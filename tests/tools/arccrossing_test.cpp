// Picking the crossing of an arc with a straight or a circle: the point tool and the arrow make the
// point at the crossing under the pointer, on the arc itself, never at the other crossing of its
// circle, and offer no crossing that lies on the circle past the arc's end. The crossings are
// computed here from the defining points alone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/track_script.h"

using geomtest::Build;
using geomtest::FreePoint;

namespace {

constexpr int kRowArcOnCircle = 91;  // circle, start point, end point
constexpr int kRowArcByCentre = 92;  // centre, start point, end point
constexpr int kRowArcThreePts = 93;  // first, middle, last point
constexpr double kDegree = kNumPi / 180;

struct Pt {
    double x, y;
};

Pt operator-(Pt a, Pt b) {
    return {a.x - b.x, a.y - b.y};
}
double dist(Pt a, Pt b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}
double cross(Pt a, Pt b) {
    return a.x * b.y - a.y * b.x;
}
// The angle of v counter-clockwise as seen on the screen (y points down), in [0, 2 pi).
double screenAngle(Pt v) {
    double a = std::atan2(-v.y, v.x);
    return a < 0 ? a + 2 * kNumPi : a;
}
Pt onCircle(Pt c, double r, double degrees) {
    return {c.x + r * std::cos(degrees * kDegree), c.y - r * std::sin(degrees * kDegree)};
}

// An arc by its construction row and its three defining points: rows 91 and 92 run
// counter-clockwise on the screen from the start (p[1]) to the end (p[2]) about the centre p[0]
// (for 91 the centre of the parent circle, which passes through the start); row 93 runs from
// p[0] through p[1] to p[2].
struct ArcCase {
    const char* name;
    int row;
    Pt p[3];

    Pt Centre() const {
        if (row != kRowArcThreePts) return p[0];
        // The circumcentre of the three points.
        const Pt a = p[0], b = p[1], c = p[2];
        const double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
        const double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y,
                     c2 = c.x * c.x + c.y * c.y;
        return {(a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d,
                (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d};
    }
    double Radius() const { return dist(row == kRowArcThreePts ? p[0] : p[1], Centre()); }
    // Whether a point of the arc's circle lies on the arc (ends included within eps radians, or
    // eps pixels from the chord).
    bool Holds(Pt q, double eps = 1e-9) const {
        if (row == kRowArcThreePts) {
            // The arc through the middle point is the part of the circle on its side of the chord.
            const double side = cross(p[2] - p[0], q - p[0]) / dist(p[2], p[0]);
            const double middle = cross(p[2] - p[0], p[1] - p[0]);
            return middle > 0 ? side >= -eps : side <= eps;
        }
        const Pt c = Centre();
        const double start = screenAngle(p[1] - c);
        double sweep = screenAngle(p[2] - c) - start, at = screenAngle(q - c) - start;
        if (sweep < 0) sweep += 2 * kNumPi;
        if (at < 0) at += 2 * kNumPi;
        return at <= sweep + eps || at >= 2 * kNumPi - eps;
    }
    std::vector<Pt> Ends() const {
        if (row == kRowArcThreePts) return {p[0], p[2]};
        const Pt c = Centre();
        const double r = Radius(), k = r / dist(p[2], c);
        return {p[1], {c.x + k * (p[2].x - c.x), c.y + k * (p[2].y - c.y)}};
    }
};

enum class Other { Line, Segment, Circle };

// The second object: a line or segment through two points, or a circle by its centre and a point
// on it.
struct OtherCase {
    const char* name;
    Other kind;
    Pt a, b;
};

// The crossings of the other object with the circle (c, r), each once.
std::vector<Pt> circleCrossings(const OtherCase& o, Pt c, double r) {
    std::vector<Pt> out;
    if (o.kind == Other::Circle) {
        const double r2 = dist(o.b, o.a);
        const double d = dist(o.a, c);
        const double along = (r * r - r2 * r2 + d * d) / (2 * d);
        const double h2 = r * r - along * along;
        if (h2 < 0) return out;
        const double h = std::sqrt(h2);
        const Pt u = {(o.a.x - c.x) / d, (o.a.y - c.y) / d};
        const Pt base = {c.x + along * u.x, c.y + along * u.y};
        out.push_back({base.x - h * u.y, base.y + h * u.x});
        out.push_back({base.x + h * u.y, base.y - h * u.x});
        return out;
    }
    const Pt d = o.b - o.a, f = o.a - c;
    const double qa = d.x * d.x + d.y * d.y, qb = 2 * (f.x * d.x + f.y * d.y),
                 qc = f.x * f.x + f.y * f.y - r * r;
    const double disc = qb * qb - 4 * qa * qc;
    if (disc < 0) return out;
    for (double s : {-1.0, 1.0}) {
        const double t = (-qb + s * std::sqrt(disc)) / (2 * qa);
        if (o.kind == Other::Segment && (t < 0 || t > 1)) continue;
        out.push_back({o.a.x + t * d.x, o.a.y + t * d.y});
    }
    return out;
}

// A sketch holding the arc and the other object; every defining point (and the circle of row 91)
// is hidden, so only the two paths can be hit.
struct Scene {
    Scene(const ArcCase& arc, const OtherCase& other) : h(Rect16{0, 0, 480, 360}) {
        GObj* p[3];
        for (int i = 0; i < 3; ++i) p[i] = FreePoint(arc.p[i].x, arc.p[i].y);
        std::vector<GObj*> hide(p, p + 3);
        if (arc.row == kRowArcOnCircle) {
            GObj* circle = Build(kRowCircle, {p[0], p[1]});
            hide.push_back(circle);
            Build(arc.row, {circle, p[1], p[2]});
        } else {
            Build(arc.row, {p[0], p[1], p[2]});
        }
        GObj* a = FreePoint(other.a.x, other.a.y);
        GObj* b = FreePoint(other.b.x, other.b.y);
        hide.push_back(a);
        hide.push_back(b);
        Build(other.kind == Other::Line      ? kRowLine
              : other.kind == Other::Segment ? kRowSegment
                                             : kRowCircle,
              {a, b});
        for (GObj* obj : hide) GObjSetHidden(obj, 1, 0);
        h.NameNewObjects();
        before = objectCount();
    }
    static int objectCount() {
        int n = 0;
        for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) ++n;
        return n;
    }
    // The intersection points (rows 11 to 14) made since the scene was built.
    std::vector<GObj*> Crossings() const {
        std::vector<GObj*> out;
        for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
            if (o->objClass == kClassPoint && o->constraint >= 11 && o->constraint <= 14)
                out.push_back(o);
        return out;
    }
    TrackHarness h;
    int before = 0;
};

const ArcCase kArcs[] = {
    {"row 92 over the top", kRowArcByCentre, {{120, 80}, {170, 80}, {70, 80}}},
    {"row 92 under the bottom", kRowArcByCentre, {{120, 80}, {70, 80}, {170, 80}}},
    {"row 91 a third", kRowArcOnCircle, {{300, 120}, {360, 120}, onCircle({300, 120}, 60, 120)}},
    {"row 93 counter-clockwise", kRowArcThreePts, {{40, 260}, {100, 210}, {160, 260}}},
    {"row 93 clockwise", kRowArcThreePts, {{160, 260}, {100, 210}, {40, 260}}},
    {"row 93 through the bottom", kRowArcThreePts, {{260, 230}, {320, 300}, {380, 230}}},
};

// Objects placed about the arc's circle (centre c, radius r).
std::vector<OtherCase> othersAbout(Pt c, double r) {
    return {
        {"line above the centre",
         Other::Line,
         {c.x - r - 50, c.y - 0.4 * r},
         {c.x + r + 50, c.y - 0.4 * r + 9}},
        {"line below the centre",
         Other::Line,
         {c.x - r - 50, c.y + 0.45 * r},
         {c.x + r + 50, c.y + 0.45 * r - 11}},
        {"segment across",
         Other::Segment,
         {c.x + 0.3 * r, c.y - r - 25},
         {c.x + 0.3 * r - 8, c.y + r + 25}},
        {"segment ending inside",
         Other::Segment,
         {c.x - 0.55 * r, c.y - r - 25},
         {c.x - 0.5 * r, c.y + 0.1 * r}},
        {"circle", Other::Circle, {c.x + 0.9 * r, c.y + 0.2 * r}, {c.x + 0.9 * r, c.y + 0.95 * r}},
    };
}

// Builds through the tool at the pointer (a pixel off the crossing's own pixel) and compares the
// one intersection point made with the crossing.
void pickEach(const char* tool, const char* script) {
    for (const ArcCase& arc : kArcs) {
        const Pt c = arc.Centre();
        const double r = arc.Radius();
        for (const OtherCase& other : othersAbout(c, r)) {
            const std::vector<Pt> all = circleCrossings(other, c, r);
            for (const Pt& x : all) {
                if (!arc.Holds(x)) continue;
                SCOPED_TRACE(testing::Message() << tool << ", " << arc.name << ", " << other.name
                                                << ", crossing (" << x.x << ", " << x.y << ")");
                // The table keeps every crossing clear of the others and of the arc's ends.
                for (const Pt& y : all) {
                    if (&y == &x) continue;
                    ASSERT_GT(dist(x, y), 12);
                }
                bool nearEnd = false;
                for (const Pt& e : arc.Ends()) nearEnd |= dist(x, e) <= 8;
                if (nearEnd) continue;
                Scene s(arc, other);
                const int px = NumScreenRound(x.x) + 1, py = NumScreenRound(x.y) - 1;
                char buffer[128];
                std::snprintf(buffer, sizeof buffer, script, px, py, px, py);
                ASSERT_EQ(s.h.Run(buffer), "");
                const std::vector<GObj*> made = s.Crossings();
                ASSERT_EQ(made.size(), 1u) << s.h.Dump();
                ASSERT_TRUE(made[0]->defined) << s.h.Dump();
                const GeomPoint at = geomtest::Pos(made[0]);
                EXPECT_NEAR(at.x, x.x, 1e-6) << s.h.Dump();
                EXPECT_NEAR(at.y, x.y, 1e-6) << s.h.Dump();
            }
        }
    }
}

TEST(ArcCrossingPick, ThePointToolMakesTheCrossingUnderThePointer) {
    pickEach("point tool", "tool 4; move %d %d; click %d %d");
}

TEST(ArcCrossingPick, TheArrowMakesTheCrossingUnderThePointer) {
    pickEach("arrow", "tool 1; move %d %d; click %d %d");
}

TEST(ArcCrossingPick, EveryArcOfTheTableMeetsItsNeighbours) {
    // The table means something only when its arcs are crossed on and off the arc.
    int on = 0, off = 0;
    for (const ArcCase& arc : kArcs)
        for (const OtherCase& other : othersAbout(arc.Centre(), arc.Radius()))
            for (const Pt& x : circleCrossings(other, arc.Centre(), arc.Radius()))
                (arc.Holds(x) ? on : off)++;
    EXPECT_GE(on, 24);
    EXPECT_GE(off, 12);
}

// A crossing on the arc's circle just past the arc's end: the pointer rests on the arc inside its
// end, within reach of the crossing, yet no crossing is offered there.
TEST(ArcCrossingPick, NoCrossingPastTheArcsEnd) {
    struct Case {
        const char* name;
        ArcCase arc;
        OtherCase other;
        int x, y;  // the pointer
    };
    const Case cases[] = {
        {"row 92 ending 2.1 pixels before the crossing",
         {"", kRowArcByCentre, {{120, 80}, {170, 80}, onCircle({120, 80}, 50, 154)}},
         {"", Other::Line, {20, 60}, {220, 60}},
         76,
         57},
        {"row 93 whose chord lies above both crossings",
         {"", kRowArcThreePts, {{40, 260}, {100, 210}, {160, 260}}},
         {"", Other::Line, {0, 262.5}, {200, 262.5}},
         41,
         257},
        {"row 93 the other way round",
         {"", kRowArcThreePts, {{160, 260}, {100, 210}, {40, 260}}},
         {"", Other::Line, {0, 262.5}, {200, 262.5}},
         159,
         257},
    };
    for (const char* script : {"tool 4; move %d %d; click %d %d", "tool 1; click %d %d"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ": " << script);
            const Pt centre = c.arc.Centre();
            const double r = c.arc.Radius();
            // The pointer is on the arc, and a crossing off the arc lies within reach of it.
            const Pt pointer = {double(c.x), double(c.y)};
            ASSERT_LT(std::fabs(dist(pointer, centre) - r), 1.5);
            ASSERT_TRUE(c.arc.Holds(pointer, 0));
            bool reachable = false;
            for (const Pt& x : circleCrossings(c.other, centre, r)) {
                if (std::abs(NumScreenRound(x.x) - c.x) > 6 ||
                    std::abs(NumScreenRound(x.y) - c.y) > 6)
                    continue;
                ASSERT_FALSE(c.arc.Holds(x));
                reachable = true;
            }
            ASSERT_TRUE(reachable);
            Scene s(c.arc, c.other);
            char buffer[128];
            std::snprintf(buffer, sizeof buffer, script, c.x, c.y, c.x, c.y);
            ASSERT_EQ(s.h.Run(buffer), "");
            EXPECT_TRUE(s.Crossings().empty()) << s.h.Dump();
        }
    }
}

}  // namespace

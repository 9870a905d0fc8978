// The first interactive milestone: a construction with an intersection built through the tools
// alone, a free point dragged with the intersection following, undo and redo, each stage painted
// through the drawing code and written as a PNG file.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "examples/first_sketch_scene.h"
#include "geometry/circleobj.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/sketch.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/plat_probes.h"
#include "tests/support/track_script.h"
#include "tests/support/undo_reader.h"
#include "tools/toolbox.h"

namespace {

using plattest::RgbAt;

class ToolMilestone : public PaintFixture {};

std::vector<GObj*> Objects() {
    std::vector<GObj*> out;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) out.push_back(o);
    return out;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The two crossings of the line through p and q with the circle about c of radius r, in the
// order of the parameter along p -> q.
std::vector<GeomPoint> LineCircle(GeomPoint p, GeomPoint q, GeomPoint c, double r) {
    const double dx = q.x - p.x, dy = q.y - p.y;
    const double fx = p.x - c.x, fy = p.y - c.y;
    const double a = dx * dx + dy * dy, b = 2 * (fx * dx + fy * dy), k = fx * fx + fy * fy - r * r;
    const double disc = b * b - 4 * a * k;
    if (disc < 0) return {};
    const double s = std::sqrt(disc);
    const double t0 = (-b - s) / (2 * a), t1 = (-b + s) / (2 * a);
    return {{p.x + t0 * dx, p.y + t0 * dy}, {p.x + t1 * dx, p.y + t1 * dy}};
}

std::pair<int, int> PixelOf(GeomPoint p) {
    return {int(std::floor(p.x + 0.5)), int(std::floor(p.y + 0.5))};
}

TEST_F(ToolMilestone, BuildDragUndoRedoThroughTheTools) {
    TrackHarness h;
    uint32_t* colours = CurrentSketch->settings.colours;
    colours[kColourBackground] = kFirstSketchBackground;
    colours[kColourPoints] = kFirstSketchPointColour;
    colours[kColourStraights] = kFirstSketchStraightColour;
    colours[kColourCurves] = kFirstSketchCircleColour;

    // A; the segment from A to a new B; the circle about a new C through a new D; the line
    // through two new points across the circle; the crossing X.
    ASSERT_EQ(h.Run("tool 4; move 40 120; click 40 120\n"
                    "tool 6; move 40 120; click 40 120; move 100 145; click 100 145\n"
                    "tool 5; move 150 70; click 150 70; move 190 70; click 190 70\n"
                    "tool 8; move 95 60; click 95 60; move 215 85; click 215 85\n"
                    "expect undo 4"),
              "");
    const std::vector<GObj*> built = Objects();
    ASSERT_EQ(built.size(), 9u);
    GObj* c = built[3];
    GObj* d = built[4];
    GObj* p = built[6];
    GObj* q = built[7];
    ASSERT_EQ(built[5]->constraint, kRowCircle);
    ASSERT_EQ(built[8]->constraint, kRowLine);
    const auto crossings = [&] {
        const GeomPoint cc = PointObjPosition(c), dd = PointObjPosition(d);
        return LineCircle(PointObjPosition(p), PointObjPosition(q), cc,
                          std::hypot(dd.x - cc.x, dd.y - cc.y));
    };
    std::vector<GeomPoint> meet = crossings();
    ASSERT_EQ(meet.size(), 2u);
    const auto [mx, my] = PixelOf(meet[0]);
    ASSERT_EQ(h.Run("tool 4; move " + std::to_string(mx + 1) + " " + std::to_string(my) +
                    "; click " + std::to_string(mx + 1) + " " + std::to_string(my) +
                    "; expect undo 5; expect objects 10"),
              "");
    GObj* x = Objects().back();
    ASSERT_TRUE(x->constraint == 11 || x->constraint == 12);
    EXPECT_EQ(GObjListAt(x->parents, 0), built[8]);
    EXPECT_EQ(GObjListAt(x->parents, 1), built[5]);
    // Which crossing X is, by the closed form.
    const auto which = [&] {
        const GeomPoint at = PointObjPosition(x);
        const std::vector<GeomPoint> m = crossings();
        for (size_t i = 0; i < m.size(); ++i)
            if (std::abs(m[i].x - at.x) < 1e-9 && std::abs(m[i].y - at.y) < 1e-9) return int(i);
        return -1;
    };
    const int branch = which();
    ASSERT_EQ(branch, 0);

    // The object lines of the dump: the objects, their values and selection, in list order.
    const auto objectLines = [&h] {
        const std::string d = h.Dump();
        return d.substr(0, d.find("sel:"));
    };
    h.NameNewObjects();
    ASSERT_EQ(h.Run("tool 1; select #4; move 5 5; paint m1; expect selection #4"), "");
    const std::string dump1 = objectLines();
    const GeomPoint xBefore = PointObjPosition(x);

    // The arrow drags C by (10, 5) over five ticks; X follows the closed form after each.
    ASSERT_EQ(h.Run("move 150 70; down 150 70"), "");
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(
            h.Run("move " + std::to_string(150 + 2 * i) + " " + std::to_string(70 + i) + "; tick"),
            "");
        EXPECT_EQ(which(), branch);
    }
    ASSERT_EQ(h.Run("up; expect at #4 160 75; move 5 5; paint m2"), "");
    const std::string dump2 = objectLines();
    EXPECT_NE(dump2, dump1);
    const GeomPoint xAfter = PointObjPosition(x);
    ASSERT_NE(PixelOf(xAfter), PixelOf(xBefore));

    ASSERT_EQ(h.Run("undo; expect at #4 150 70; move 6 6; paint m3"), "");
    EXPECT_EQ(objectLines(), dump1);
    ASSERT_EQ(h.Run("redo; expect at #4 160 75; move 5 5; paint m4"), "");
    EXPECT_EQ(objectLines(), dump2);

    // Five creation records, then the move (action 22).
    std::vector<int> kinds;
    for (UndoRecord* r : UndoHistory()) kinds.push_back(ReadUndoRecord(r).actionKind);
    EXPECT_EQ(kinds, (std::vector<int>{1, 1, 1, 1, 1, 22}));

    const TrackHarness::Painting* m[4] = {h.Painted("m1"), h.Painted("m2"), h.Painted("m3"),
                                          h.Painted("m4")};
    for (const TrackHarness::Painting* pm : m) {
        ASSERT_NE(pm, nullptr);
        EXPECT_FALSE(FileBytes(pm->path).empty()) << pm->path;
    }
    EXPECT_TRUE(plattest::CompareToGolden("tool_milestone_m1", m[0]->View()));
    EXPECT_EQ(FileBytes(m[2]->path), FileBytes(m[0]->path));
    EXPECT_EQ(FileBytes(m[3]->path), FileBytes(m[1]->path));
    EXPECT_EQ(m[2]->bytes, m[0]->bytes);
    EXPECT_EQ(m[3]->bytes, m[1]->bytes);
    // X's pixel: the point colour in m1 and, at its new place, in m2; its old place no longer.
    const auto [bx, by] = PixelOf(xBefore);
    const auto [ax, ay] = PixelOf(xAfter);
    EXPECT_EQ(RgbAt(m[0]->View(), bx, by), kFirstSketchPointColour);
    EXPECT_EQ(RgbAt(m[1]->View(), ax, ay), kFirstSketchPointColour);
    EXPECT_NE(RgbAt(m[1]->View(), bx, by), kFirstSketchPointColour);
    EXPECT_EQ(RgbAt(m[0]->View(), 230, 10), kFirstSketchBackground);
}

}  // namespace

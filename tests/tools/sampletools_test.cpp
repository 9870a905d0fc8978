// The sample tools document the build writes: it reads as a document, holds its tools with their
// titles, and each tool applied to fitting givens builds its steps.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "docfile/docfile.h"
#include "docfile/stream.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "geometry/straightobj.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/tools/tool_fixture.h"
#include "tools/toolcopy.h"
#include "tools/toollist.h"

using geomtest::FreePoint;

namespace {

// Opens the built tools document through a stream, checks the titles and given counts of its three
// tools, then applies each one to free points in a sketch and measures the geometry that results.
// Each application goes through Apply, which records the object list before it runs the tool. Made
// then compares the current list with that record, so the checks see just the new objects of one
// construction. The three applications share one sketch and its points, so a later tool meets what
// earlier ones left behind.
double Dist(GeomPoint a, GeomPoint b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The objects created by the last application with the given construction.
std::vector<GObj*> Made(const std::vector<GObj*>& before, int row) {
    std::vector<GObj*> out;
    for (GObj* o = CurrentSketch->firstObject; o && o != kNoLink; o = o->listNext) {
        bool old = false;
        // Objects are told apart by address, so an older object that a tool reuses is not counted
        // as made.
        for (GObj* b : before) old = old || b == o;
        if (!old && o->constraint == row) out.push_back(o);
    }
    return out;
}

std::vector<GObj*> All() {
    std::vector<GObj*> out;
    for (GObj* o = CurrentSketch->firstObject; o && o != kNoLink; o = o->listNext) out.push_back(o);
    return out;
}

// Selects the points in order and applies the tool.
std::vector<GObj*> Apply(SketchRecord* tool, std::initializer_list<GObj*> points) {
    // The record must be taken before the tool runs, or its own results would count as old.
    const std::vector<GObj*> before = All();
    // Anything still selected from an earlier application would be taken along with this tool's
    // givens.
    SelClearSelection();
    for (GObj* p : points) SelAddObject(p);
    // EXPECT rather than ASSERT, because gtest's fatal checks return without a value and this
    // function returns one.
    EXPECT_EQ(ToolApplyToSelection(tool), 0);
    return before;
}

}  // namespace

TEST(SampleToolsDocument, ReadsAndItsToolsBuildTheirSteps) {
    tooltest::StreamTableScope streams;
    const std::filesystem::path path(DV_SAMPLE_TOOLS_PATH);
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(path.filename().u16string(), u"Primjeri alata.dvn");
    EXPECT_EQ(path.parent_path().filename().u16string(), u"Pomoćni dokumenti");
    StreamHandle h = 0;
    ASSERT_EQ(StreamOpenRead(&h, path.u16string().c_str()), 0);
    DocRecord* doc = nullptr;
    int copy = 0;
    char16_t* message = nullptr;
    EXPECT_EQ(DocOpenFromStream(&doc, h, &copy, &message, 0), 0);
    KernelFree(message);
    StreamCloseFile(h, nullptr);
    // Checked only after the message is released and the stream closed, so a failed read still
    // cleans up both.
    ASSERT_NE(doc, nullptr);
    auto* list = static_cast<ToolDocList*>(doc->lists[kDocToolDocs].items);
    // Fatal on a mismatch, since the code below indexes entries 0 to 2.
    ASSERT_EQ(ToolDocsDeref(list), 3);
    std::vector<std::u16string> titles;
    for (int i = 0; i < 3; ++i) {
        char16_t name[256] = {};
        EXPECT_EQ(ToolDocsGetName(list, i, name, 256), 1);
        titles.push_back(name);
    }
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Simetrala dužine", u"Jednakostraničan trokut",
                                                   u"Opisana kružnica"}));
    SketchRecord* bisector = ToolDocListEntries(list)[0].toolDoc;
    SketchRecord* triangle = ToolDocListEntries(list)[1].toolDoc;
    SketchRecord* circum = ToolDocListEntries(list)[2].toolDoc;
    EXPECT_EQ(bisector->toolEntryCount, 2);
    EXPECT_EQ(triangle->toolEntryCount, 2);
    EXPECT_EQ(circum->toolEntryCount, 3);

    ScopedSketch sketch;
    SketchActivateFront();
    GObj* p = FreePoint(10, 20);
    GObj* q = FreePoint(130, -40);
    GObj* r = FreePoint(-30, -90);
    const GeomPoint P = PointObjPosition(p), Q = PointObjPosition(q), R = PointObjPosition(r);
    // The bisector: a midpoint halfway and a perpendicular through it.
    {
        const std::vector<GObj*> before = Apply(bisector, {p, q});
        const std::vector<GObj*> mids = Made(before, kRowMidpoint);
        const std::vector<GObj*> perps = Made(before, kRowPerpendicular);
        ASSERT_EQ(mids.size(), 1u);
        ASSERT_EQ(perps.size(), 1u);
        const GeomPoint m = PointObjPosition(mids[0]);
        // With p at (10, 20) and q at (130, -40) the midpoint is (70, -10).
        EXPECT_NEAR(m.x, (P.x + Q.x) / 2, 1e-9);
        EXPECT_NEAR(m.y, (P.y + Q.y) / 2, 1e-9);
        const StraightRecord* line = StraightObjRecord(perps[0]);
        // The dot product of the line's direction with PQ = (120, -60) vanishes when they are
        // perpendicular, as for direction (1, 2): 120 - 120 = 0.
        EXPECT_NEAR(line->dx * (Q.x - P.x) + line->dy * (Q.y - P.y), 0.0, 1e-9);
        // The cross product of the direction with the offset from the line's base point is zero
        // only if the midpoint lies on the line.
        EXPECT_NEAR((m.x - line->x0) * line->dy - (m.y - line->y0) * line->dx, 0.0, 1e-9);
    }
    // The equilateral triangle: a third vertex as far from both points as they are apart, and
    // three sides.
    {
        const std::vector<GObj*> before = Apply(triangle, {p, q});
        const std::vector<GObj*> third = Made(before, kRowCircleMeet);
        std::vector<GObj*> vertices = third;
        // The vertex may be recorded under either of two adjacent rows, so both are gathered and
        // together must give exactly one point.
        for (GObj* o : Made(before, kRowCircleMeet + 1)) vertices.push_back(o);
        ASSERT_EQ(vertices.size(), 1u);
        const GeomPoint c = PointObjPosition(vertices[0]);
        // For these points the side is sqrt(120² + 60²), about 134.16.
        const double side = Dist(P, Q);
        EXPECT_NEAR(Dist(P, c), side, 1e-9);
        EXPECT_NEAR(Dist(Q, c), side, 1e-9);
        EXPECT_GE(Made(before, kRowSegment).size(), 2u);  // PQ may be the bisector's, reused
    }
    // The circumscribed circle: centred as far from all three points.
    {
        const std::vector<GObj*> before = Apply(circum, {p, q, r});
        const std::vector<GObj*> circles = Made(before, kRowCircle);
        ASSERT_EQ(circles.size(), 1u);
        // The circle's first parent is its centre. The radius is measured to P, so Q and R are the
        // real checks.
        const GeomPoint o = PointObjPosition(GObjListAt(circles[0]->parents, 0));
        const double radius = Dist(o, P);
        EXPECT_NEAR(Dist(o, Q), radius, 1e-9);
        EXPECT_NEAR(Dist(o, R), radius, 1e-9);
    }
    EXPECT_EQ(SketchCheckInvariants(), "");
    // Freed last, because the three tool pointers were taken from this document's list.
    DocFree(doc);
}

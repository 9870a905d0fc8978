// What the pointer builds is what the page keeps, in the real window: a vertex clicked on a
// segment, a circle or an axis stays where it was clicked with every multi-point tool, while a
// custom tool's own points on paths still go to random places.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/docview.h>
#include <wx/scrolbar.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/keyroute.h"
#include "app/palette.h"
#include "app/shellapp.h"
#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "calc/graph.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/polygonobj.h"
#include "geometry/straightobj.h"
#include "kernel/arena.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "plat/gdi.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/test_paths.h"
#include "text/label.h"
#include "text/textsvc.h"
#include "tools/editcmd.h"
#include "tools/toolbox.h"
#include "tools/toolcreate.h"

namespace {

namespace fs = std::filesystem;

constexpr int kToolCompass = 5;
constexpr int kToolSegment = 6;
constexpr int kToolRay = 7;
constexpr int kToolLine = 8;
constexpr int kToolPolygonEdges = 10;
constexpr int kRowPolygon = 8;
constexpr int kRowAnimate = 27;
constexpr int kRowStop = 71;

// The pointer, the palette and the page, as a user works them.
class PointerFixture : public ShellSketchFixture {
  protected:
    wxPoint Screen(wxPoint client) const { return View()->canvas->ClientToScreen(client); }
    // Sketch coordinates of a client point of the front page, and back.
    GeomPoint SketchOf(wxPoint client) const {
        const Rect16 w = Front()->window;
        return {double(client.x + w.left), double(client.y + w.top)};
    }
    wxPoint ClientAt(GeomPoint p) const {
        const Rect16 w = Front()->window;
        return wxPoint(int(std::lround(p.x - w.left)), int(std::lround(p.y - w.top)));
    }
    void Tool(int id) const {
        PaletteRunCommand(kPaletteCommandBase + id);
        Settle(100);
    }
    void Click(wxPoint client) const {
        wxUIActionSimulator sim;
        sim.MouseMove(Screen(client));
        Settle(100);
        sim.MouseClick();
        Settle(200);
    }
    // Presses at from and moves to `to` in steps, the button held.
    void PressAndMove(wxPoint from, wxPoint to) const {
        wxUIActionSimulator sim;
        sim.MouseMove(Screen(from));
        Settle(100);
        sim.MouseDown();
        Settle(100);
        for (int i = 1; i <= 8; ++i) {
            sim.MouseMove(Screen(from + (to - from) * i / 8));
            Settle(40);
        }
    }
    void Release() const {
        wxUIActionSimulator sim;
        sim.MouseUp();
        Settle(300);
    }
    void Drag(wxPoint from, wxPoint to) const {
        PressAndMove(from, to);
        Release();
    }
    // The newest listed object of the construction on the front page, or null.
    GObj* Newest(int construction) const {
        GObj* found = nullptr;
        for (GObj* o = Front()->firstObject; o; o = o->listNext)
            if (o->constraint == construction && GObjIsListed(o)) found = o;
        return found;
    }
    std::vector<GObj*> Listed(SketchRecord* page) const {
        std::vector<GObj*> out;
        for (GObj* o = page->firstObject; o && o != kNoLink; o = o->listNext) out.push_back(o);
        return out;
    }
    // The parents of an object of the current page (its lists live in the page's arena).
    static std::vector<GObj*> Parents(GObj* obj) {
        std::vector<GObj*> out;
        for (int i = 0; i < ArenaCountOf(obj->parents); ++i)
            out.push_back(GObjListAt(obj->parents, i));
        return out;
    }
    std::vector<GObj*> FrontParents(GObj* obj) const {
        std::vector<GObj*> out;
        InFront([&] { out = Parents(obj); });
        return out;
    }
    void Select(std::initializer_list<GObj*> objs) const {
        InFront([&] {
            SelClearSelection();
            for (GObj* o : objs) SelAddObject(o);
        });
        Settle(100);
    }
};

// ---- Vertices where clicked

// A path of the scene, and the nearest point on it to a click: a horizontal line (a segment
// within its ends, an axis) or a circle.
struct Path {
    bool circle;
    double cx, cy, r;  // the circle; for a horizontal line y = cy
    GeomPoint Nearest(GeomPoint p) const {
        if (!circle) return {p.x, cy};
        const double d = std::hypot(p.x - cx, p.y - cy);
        return {cx + r * (p.x - cx) / d, cy + r * (p.y - cy) / d};
    }
};

class ToolVertexOnPathUi : public PointerFixture {
  protected:
    // A point on a path that a click should have made, and where it should stay.
    struct Expected {
        const char* what;
        GeomPoint at;
    };
    // The points on a path of the page, by position.
    static std::vector<GeomPoint> PointsOnPaths(SketchRecord* page) {
        std::vector<GeomPoint> out;
        for (GObj* o = page->firstObject; o && o != kNoLink; o = o->listNext)
            if (o->constraint == kRowPointOnPath && o->defined) out.push_back(PointObjPosition(o));
        return out;
    }
    static void ExpectEach(const std::vector<Expected>& expected, SketchRecord* page,
                           const char* when) {
        const std::vector<GeomPoint> have = PointsOnPaths(page);
        for (const Expected& e : expected) {
            double best = 1e9;
            for (const GeomPoint& p : have)
                best = std::min(best, std::hypot(p.x - e.at.x, p.y - e.at.y));
            EXPECT_LE(best, 0.5) << e.what << " " << when << ": expected at " << e.at.x << ","
                                 << e.at.y;
        }
    }
};

// Each multi-point tool, its vertices clicked on the segment S, the circle C and the x axis: every
// clicked vertex is a point on its path at the place the pointer showed, and stays there after the
// tool ends, after its path's parents are dragged away and back, and in the saved document opened
// again.
TEST_F(ToolVertexOnPathUi, EachToolKeepsItsClickedVerticesWhereTheyWereClicked) {
    UsePixelsAndDegrees();
    const wxSize client = View()->canvas->GetClientSize();
    ASSERT_GE(client.x, 700);
    ASSERT_GE(client.y, 460);
    // S along the top, C at the right; the axis comes from the coordinate system.
    const wxPoint sLeft(40, 40), sRight(620, 40), cCentre(560, 330), cRim(660, 330);
    Tool(kToolSegment);
    Click(sLeft);
    Click(sRight);
    Tool(kToolCompass);
    Click(cCentre);
    Click(cRim);
    Tool(kToolTranslateArrow);
    GObj* axis = nullptr;
    InFront([&] {
        CoordSystemCommand(0);
        for (GObj* o = Front()->firstObject; o; o = o->listNext)
            if (o->objClass == kClassAxis && reinterpret_cast<AxisObject*>(o)->horizontal) axis = o;
        SelClearSelection();
    });
    Settle(300);
    ASSERT_NE(axis, nullptr);
    ASSERT_NE(Newest(kRowSegment), nullptr);
    ASSERT_NE(Newest(kRowCircle), nullptr);
    const auto* ax = reinterpret_cast<const AxisObject*>(axis);
    const GeomPoint s0 = SketchOf(sLeft), c0 = SketchOf(cCentre);
    const Path onS{false, 0, s0.y, 0}, onC{true, c0.x, c0.y, 100},
        onAxis{false, 0, ax->origin[1], 0};
    // The axis line in client rows, and columns clear of the origin and the unit point.
    const int axisRow = ClientAt({0, ax->origin[1]}).y;
    const int originColumn = ClientAt({ax->origin[0], 0}).x;
    ASSERT_GT(axisRow, 120);
    ASSERT_LT(axisRow, client.y - 40);
    auto axisColumn = [&](int x) {
        // Steps of 20 pixels right while near the y axis or the unit point.
        while (std::abs(x - originColumn) < 15 || std::abs(x - originColumn - int(ax->unit)) < 15)
            x += 20;
        return x;
    };
    // C's points at whole pixels: (560 +- 80, 330 +- 60), (560 +- 60, 330 +- 80), (460, 330).
    struct Gesture {
        const char* tool;
        int id;
        int row;  // the construction the tool makes
        std::vector<std::pair<wxPoint, const Path*>> clicks;
    };
    const int a0 = axisColumn(100), a1 = axisColumn(a0 + 20), a2 = axisColumn(a1 + 80),
              a3 = axisColumn(a2 + 80), a4 = axisColumn(a3 + 100);
    std::vector<Gesture> gestures = {
        {"segment", kToolSegment, kRowSegment, {{{a0, 40}, &onS}, {{a1, axisRow}, &onAxis}}},
        {"ray", kToolRay, kRowRay, {{{a2, axisRow}, &onAxis}, {{a2 - 6, 40}, &onS}}},
        {"line", kToolLine, kRowLine, {{{a3 - 5, 40}, &onS}, {{a3, axisRow}, &onAxis}}},
        {"compass", kToolCompass, kRowCircle, {{{620, 410}, &onC}, {{640, 270}, &onC}}},
        {"polygon",
         kToolPolygonEdges,
         kRowPolygon,
         {{{480, 270}, &onC}, {{a4, 40}, &onS}, {{a4 + 30, axisRow}, &onAxis}}},
    };
    std::vector<Expected> expected;
    for (Gesture& g : gestures) {
        SCOPED_TRACE(g.tool);
        GObj* before = Newest(g.row);
        Tool(g.id);
        std::vector<Expected> made;
        for (const auto& [at, path] : g.clicks) {
            const GeomPoint p = SketchOf(at);
            const GeomPoint on = path->Nearest(p);
            ASSERT_LE(std::hypot(on.x - p.x, on.y - p.y), 0.5) << "the click lies on its path";
            made.push_back({g.tool, on});
            Click(at);
        }
        if (g.id == kToolPolygonEdges) Click(g.clicks.front().first);  // closes it
        Tool(kToolTranslateArrow);
        GObj* built = Newest(g.row);
        ASSERT_NE(built, before) << "the tool made its object";
        // Its vertices are points on the clicked paths, where the clicks were.
        const std::vector<GObj*> vertices = FrontParents(built);
        ASSERT_EQ(vertices.size(), g.clicks.size());
        for (size_t i = 0; i < vertices.size(); ++i) {
            EXPECT_EQ(vertices[i]->constraint, kRowPointOnPath) << "vertex " << i;
            const GeomPoint v = PointObjPosition(vertices[i]);
            EXPECT_NEAR(v.x, made[i].at.x, 0.5) << "vertex " << i;
            EXPECT_NEAR(v.y, made[i].at.y, 0.5) << "vertex " << i;
        }
        expected.insert(expected.end(), made.begin(), made.end());
    }
    ExpectEach(expected, Front(), "after the tools");

    // The parents of S and C dragged away and back: each vertex is recomputed from what it stored.
    Drag(sLeft, sLeft + wxPoint(0, 60));
    Drag(sLeft + wxPoint(0, 60), sLeft);
    Drag(cCentre, cCentre + wxPoint(-40, 30));
    Drag(cCentre + wxPoint(-40, 30), cCentre);
    ExpectEach(expected, Front(), "after the drags");

    // Saved, closed and opened again.
    const std::string path = plattest::TestOutputDir() + "/vertices-on-paths.dvn";
    fs::remove(path);
    ASSERT_TRUE(Doc()->OnSaveDocument(wxString::FromUTF8(path)));
    MarkDocumentSaved();
    wxDocManager* manager = app_->DocManager();
    ASSERT_TRUE(Doc()->Close());
    Doc()->DeleteAllViews();
    ASSERT_TRUE(ShellRunUntil([&] { return OpenDocuments().empty(); }, 3000));
    auto* reopened =
        dynamic_cast<CDVNAppDoc*>(manager->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT));
    ASSERT_NE(reopened, nullptr);
    ASSERT_TRUE(WaitForView());
    Settle(300);
    ExpectEach(expected, Front(), "after save and reopen");
}

// A custom tool made of two points, their segment and a point on it: applied by two clicks in
// empty space, its point on the segment takes the first visible draw of the seeded generator
// (t = 0.1 + 0.8 u / 32767, drawn again inside (0.4, 0.6)), not a clicked place.
TEST_F(ToolVertexOnPathUi, ACustomToolsOwnPointOnAPathStillGoesToARandomPlace) {
    UsePixelsAndDegrees();
    Tool(kToolSegment);
    Click({100, 100});
    Click({300, 100});
    Tool(kToolPoint);
    Click({160, 100});
    Tool(kToolTranslateArrow);
    GObj* segment = Newest(kRowSegment);
    GObj* onIt = Newest(kRowPointOnPath);
    ASSERT_TRUE(segment && onIt);
    const std::vector<GObj*> ends = FrontParents(segment);
    ASSERT_EQ(ends.size(), 2u);
    Select({ends[0], ends[1], segment, onIt});
    // The name the dialog proposes, taken with Enter.
    WhileDialogOpen([] {
        wxUIActionSimulator sim;
        sim.Char(WXK_RETURN);
    });
    InFront([] { ToolCreateCommand(); });
    Settle(300);
    ASSERT_EQ(ToolCurrentId, kToolCustomInUse);

    // The spec'd draw: the kernel generator from the seed, the segment well inside the window.
    auto expectedT = [](uint32_t seed) {
        for (;;) {
            seed = seed * 1103515245u + 12345u;
            const double t = 0.1 + 0.8 * double((seed >> 16) & 0x7fff) / 32767.0;
            if (!(t > 0.4 && t < 0.6)) return t;
        }
    };
    struct Case {
        uint32_t seed;
        wxPoint a, b;
    } cases[] = {{12345u, {120, 250}, {420, 250}}, {987654321u, {120, 330}, {420, 330}}};
    std::vector<double> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        InFront([&] { GeomSetRandomSeed(c.seed); });
        Click(c.a);
        Click(c.b);
        GObj* made = Newest(kRowPointOnPath);
        ASSERT_NE(made, onIt);
        const GeomPoint a = SketchOf(c.a), b = SketchOf(c.b);
        const GeomPoint p = PointObjPosition(made);
        EXPECT_NEAR(p.y, a.y, 1e-6) << "on the new segment";
        const double t = (p.x - a.x) / (b.x - a.x);
        EXPECT_NEAR(t, expectedT(c.seed), 1e-9);
        seen.push_back(t);
    }
    EXPECT_NE(seen[0], seen[1]);
    Tool(kToolTranslateArrow);
}

}  // namespace

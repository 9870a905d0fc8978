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
#include <cstdio>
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
#include "geometry/circleobj.h"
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
#include "tests/support/calc_fixture.h"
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

    // The draw the tool makes: the kernel's generator from the seed, the segment well inside
    // the window.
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

// ---- Labels that follow their objects

// P runs on a path circle about O whose radius is a distance parameter; a segment, a line, a
// circle and a polygon are built on P, each with its label shown. The oracle of a label's place
// is the geometry: the point at the label's stored parameter along the object as the points now
// stand, plus the offset the label was placed at.
class LabelsFollowUi : public PointerFixture {
  protected:
    // Label ink: the labels are drawn in black, every object of the scene in lighter colours
    // (the points' rims and the parameter's caption, dark too, are left out by their boxes).
    static bool IsInk(COLORREF c) {
        return GetRValue(c) < 90 && GetGValue(c) < 90 && GetBValue(c) < 90;
    }
    enum Kind { kSegment, kLine, kCircle, kPolygon };
    struct Tracked {
        const char* what;
        Kind kind;
        GObj* obj;
        double t;       // the label's parameter along the object
        int dx, dy;     // the label's offset from its anchor
        int w, h;       // the label's size
        Rect16 placed;  // where it was when the phase began
    };
    // The point at parameter t along the object, from the points it is built on.
    GeomPoint Along(const Tracked& l) const {
        const GeomPoint p = PointObjPosition(p_), q = PointObjPosition(q_),
                        r = PointObjPosition(r_), o = PointObjPosition(o_);
        switch (l.kind) {
            case kSegment:
                return {p.x + l.t * (q.x - p.x), p.y + l.t * (q.y - p.y)};
            case kLine:
                return {p.x + l.t * (r.x - p.x), p.y + l.t * (r.y - p.y)};
            case kCircle: {
                const double radius = std::hypot(o.x - p.x, o.y - p.y);
                return {p.x + radius * std::cos(l.t), p.y - radius * std::sin(l.t)};
            }
            case kPolygon: {
                // t is a fraction of the perimeter, walked from P through Q and R.
                const GeomPoint v[3] = {p, q, r};
                double length[3], perimeter = 0;
                for (int i = 0; i < 3; ++i) {
                    const GeomPoint a = v[i], b = v[(i + 1) % 3];
                    length[i] = std::hypot(b.x - a.x, b.y - a.y);
                    perimeter += length[i];
                }
                double s = l.t * perimeter;
                for (int i = 0; i < 3; ++i) {
                    if (s <= length[i] || i == 2) {
                        const GeomPoint a = v[i], b = v[(i + 1) % 3];
                        const double f = std::clamp(s / length[i], 0.0, 1.0);
                        return {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
                    }
                    s -= length[i];
                }
            }
        }
        return {};
    }
    // Where the label's box should be: the anchor, rounded, plus the placed offset.
    Rect16 Expected(const Tracked& l) const {
        const GeomPoint a = Along(l);
        const int x = int(std::floor(a.x + 0.5)) + l.dx, y = int(std::floor(a.y + 0.5)) + l.dy;
        return {int16_t(x), int16_t(y), int16_t(x + l.w), int16_t(y + l.h)};
    }
    static std::string Text(const Rect16& r) {
        return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
               std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
    }
    // What differs from the oracle now, or nothing: each label's rectangle, ink inside each
    // expected box, no ink anywhere else in the view (the places the labels left included), and
    // scroll ranges no longer than at the start.
    std::string Mismatch() const {
        std::string out;
        const Rect16 w = Front()->window;
        const wxSize client = View()->canvas->GetClientSize();
        const plat::PixelView back = plattest::ViewOf(View()->core.port.backDC);
        std::vector<wxRect> boxes;
        for (const Tracked& l : labels_) {
            const Rect16 e = Expected(l);
            Rect16 have{};
            int shown = 0;
            InFront([&] { shown = LabelGetRect(l.obj, &have); });
            if (!shown || std::abs(have.left - e.left) > 1 || std::abs(have.top - e.top) > 1 ||
                have.right - have.left != l.w || have.bottom - have.top != l.h)
                out += std::string(l.what) + " label at " + Text(have) + ", expected " + Text(e) +
                       "; ";
            const wxRect box(e.left - w.left - 2, e.top - w.top - 2, l.w + 4, l.h + 4);
            boxes.push_back(box);
            int ink = 0;
            COLORREF darkest = RGB(255, 255, 255);
            for (int y = std::max(box.GetTop(), 0); y <= std::min(box.GetBottom(), client.y - 1);
                 ++y)
                for (int x = std::max(box.GetLeft(), 0);
                     x <= std::min(box.GetRight(), client.x - 1); ++x) {
                    const COLORREF c = plattest::RgbAt(back, x, y);
                    ink += IsInk(c);
                    if (GetRValue(c) + GetGValue(c) + GetBValue(c) <
                        GetRValue(darkest) + GetGValue(darkest) + GetBValue(darkest))
                        darkest = c;
                }
            if (ink < 10) {
                char seen[16];
                std::snprintf(seen, sizeof seen, "%06x", unsigned(darkest));
                out += std::string(l.what) + ": " + std::to_string(ink) + " ink pixels at " +
                       Text(e) + " (its darkest colour " + seen + "); ";
            }
        }
        // The points' dark rims and the parameter's caption are no label ink.
        for (GObj* point : {o_, p_, q_, r_}) {
            const wxPoint c = ClientAt(PointObjPosition(point));
            boxes.push_back(wxRect(c.x - 8, c.y - 8, 17, 17));
        }
        const Rect16 b = radius_->bounds;
        boxes.push_back(wxRect(b.left - w.left - 2, b.top - w.top - 2, b.right - b.left + 4,
                               b.bottom - b.top + 4));
        int stray = 0;
        wxPoint first(-1, -1);
        COLORREF firstColour = 0;
        for (int y = 0; y < client.y; ++y) {
            for (int x = 0; x < client.x; ++x) {
                const COLORREF c = plattest::RgbAt(back, x, y);
                if (!IsInk(c)) continue;
                bool inside = false;
                for (const wxRect& b : boxes) inside = inside || b.Contains(x, y);
                if (inside) continue;
                if (!stray++) {
                    first = wxPoint(x + w.left, y + w.top);
                    firstColour = c;
                }
            }
        }
        if (stray) {
            char seen[16];
            std::snprintf(seen, sizeof seen, "%06x", unsigned(firstColour));
            out += std::to_string(stray) + " ink pixels elsewhere, the first at " +
                   std::to_string(first.x) + "," + std::to_string(first.y) + " (" + seen + "); ";
        }
        if (View()->hbar->GetRange() > hRange_ || View()->vbar->GetRange() > vRange_)
            out += "the scroll range grew from " + std::to_string(hRange_) + " x " +
                   std::to_string(vRange_) + " to " + std::to_string(View()->hbar->GetRange()) +
                   " x " + std::to_string(View()->vbar->GetRange()) + "; ";
        return out;
    }
    // Runs until a paint caught up with the objects and the labels show as the oracle says.
    void ExpectFollowing(const char* when) {
        const bool ok = ShellRunUntil([&] { return Mismatch().empty(); }, 4000);
        EXPECT_TRUE(ok) << when << ": " << Mismatch();
    }
    // Starts a phase: every label's box now is the one it leaves.
    void Mark() {
        for (Tracked& l : labels_) l.placed = Expected(l);
    }
    // Every label's box moved at least 20 pixels from where the phase began, so that a label
    // left behind would leave ink outside its new box.
    void ExpectMoved(const char* when) {
        for (const Tracked& l : labels_) {
            const Rect16 e = Expected(l);
            EXPECT_GE(std::max(std::abs(e.left - l.placed.left), std::abs(e.top - l.placed.top)),
                      20)
                << when << ": " << l.what << " from " << Text(l.placed) << " to " << Text(e);
        }
    }
    GeomPoint OnPath(double degrees) const {
        const GeomPoint o = PointObjPosition(o_);
        const double radius = reinterpret_cast<const CircleObject*>(path_)->radius;
        const double a = degrees * M_PI / 180;
        return {o.x + radius * std::cos(a), o.y - radius * std::sin(a)};
    }

    GObj *o_ = nullptr, *p_ = nullptr, *q_ = nullptr, *r_ = nullptr, *path_ = nullptr,
         *radius_ = nullptr;
    std::vector<Tracked> labels_;
    int hRange_ = 0, vRange_ = 0;
};

constexpr int kRowCircleByRadius = 4;

// The labels stay at their placed offsets from their objects while P is dragged (button held and
// after the release), while P is animated along its path, and after a value step of the path's
// radius; no label ink is left anywhere else and the scroll range does not grow.
TEST_F(LabelsFollowUi, LabelsKeepTheirOffsetsThroughDragsAnimationsAndValueSteps) {
    UsePixelsAndDegrees();
    const wxSize client = View()->canvas->GetClientSize();
    ASSERT_GE(client.x, 700);
    ASSERT_GE(client.y, 460);
    GObj *segment = nullptr, *line = nullptr, *circle = nullptr, *polygon = nullptr;
    InFront([&] {
        SketchRecord* page = Front();
        page->settings.colours[kColourBackground] = RGB(255, 255, 255);
        page->settings.colours[kColourPoints] = RGB(32, 32, 200);
        page->settings.colours[kColourStraights] = RGB(40, 120, 40);
        page->settings.colours[kColourCurves] = RGB(200, 60, 60);
        page->settings.colours[kColourInteriors] = RGB(200, 230, 160);
        page->settings.colours[kColourHighlight] = RGB(0, 170, 255);
        const Rect16 w = page->window;
        radius_ = calctest::MakeCaptionedCalculation("1.5 cm", {}, 3);
        ASSERT_NE(radius_, nullptr);
        ASSERT_EQ(radius_->genus, kCalcGenusDistanceParam);
        // Each key step adds 30 pixels to the radius.
        reinterpret_cast<CalcObject*>(radius_)->keyIncrement = 30;
        o_ = ScenePoint(w.left + 300.0, w.top + 270.0);
        q_ = ScenePoint(w.left + 560.0, w.top + 140.0);
        r_ = ScenePoint(w.left + 600.0, w.top + 380.0);
        path_ = SceneMake(kRowCircleByRadius, {o_, radius_});
        ASSERT_NE(path_, nullptr);
        p_ = SceneMake(kRowPointOnPath, {path_});
        ASSERT_NE(p_, nullptr);
        const auto* c = reinterpret_cast<const CircleObject*>(path_);
        PointObjSetValue(p_, c->centre[0], c->centre[1] - c->radius, 1, nullptr, 1);
        segment = SceneMake(kRowSegment, {p_, q_});
        line = SceneMake(kRowLine, {p_, r_});
        circle = SceneMake(kRowCircle, {p_, o_});
        polygon = SceneMake(kRowPolygon, {p_, q_, r_});
        ASSERT_TRUE(segment && line && circle && polygon);
        const std::pair<GObj*, const char16_t*> named[] = {
            {segment, u"SEG"}, {line, u"LIN"}, {circle, u"CIR"}, {polygon, u"POL"}};
        for (const auto& [obj, name] : named) {
            LabelSetTextUser(obj, name, 0);
            obj->label.style.size = 18;
            obj->label.style.bold = 2;
            obj->label.width = -1;
            LabelShow(obj, 1, nullptr, 1);
        }
        // Showing them shows their points' labels too: those are not followed here.
        for (GObj* point : {o_, p_, q_, r_}) LabelShow(point, 0, nullptr, 1);
        SelClearSelection();
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_TRUE(p_ && segment && line && circle && polygon);
    Settle(400);
    const std::pair<GObj*, Kind> objects[] = {
        {segment, kSegment}, {line, kLine}, {circle, kCircle}, {polygon, kPolygon}};
    const char* names[] = {"segment", "line", "circle", "polygon"};
    for (int i = 0; i < 4; ++i) {
        GObj* obj = objects[i].first;
        ASSERT_TRUE(obj->label.shown) << names[i];
        ASSERT_NE(obj->label.anchorParameter, kLabelNotPlaced) << names[i];
        ASSERT_GT(obj->label.width, 0) << names[i];
        labels_.push_back({names[i],
                           objects[i].second,
                           obj,
                           obj->label.anchorParameter,
                           obj->label.offsetX,
                           obj->label.offsetY,
                           obj->label.width,
                           obj->label.height,
                           {}});
    }
    hRange_ = View()->hbar->GetRange();
    vRange_ = View()->vbar->GetRange();
    ExpectFollowing("as placed");

    // P dragged a quarter turn along its path with the arrow: during the drag and after it.
    Tool(kToolTranslateArrow);
    Mark();
    const wxPoint from = ClientOf(p_), to = ClientAt(OnPath(180));
    PressAndMove(from, to);
    EXPECT_NEAR(PointObjPosition(p_).x, OnPath(180).x, 2) << "P follows the pointer";
    ExpectFollowing("while P is dragged");
    ExpectMoved("the drag");
    Release();
    ExpectFollowing("after the drag");

    // P animated along its path from the menu bar: three moments of the motion, then stopped.
    Select({p_});
    ASSERT_TRUE(ChooseMenuRow(kRowAnimate));
    ASSERT_TRUE(ShellRunUntil([&] { return Front()->motions != nullptr; }, 2000));
    GeomPoint last = PointObjPosition(p_);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Settle(300);
        const bool moved = ShellRunUntil(
            [&] {
                const GeomPoint now = PointObjPosition(p_);
                return std::hypot(now.x - last.x, now.y - last.y) > 3 && Mismatch().empty();
            },
            4000);
        EXPECT_TRUE(moved) << "while P is animated: " << Mismatch();
        last = PointObjPosition(p_);
    }
    Select({});
    ASSERT_TRUE(ChooseMenuRow(kRowStop));
    ASSERT_TRUE(ShellRunUntil([&] { return Front()->motions == nullptr; }, 2000));
    ExpectFollowing("after the animation");

    // A value step of the path's radius, by the + key on the selected parameter.
    Select({radius_});
    const double before = reinterpret_cast<const CircleObject*>(path_)->radius;
    ASSERT_TRUE(FocusFirstView());
    wxUIActionSimulator sim;
    sim.Char(WXK_NUMPAD_ADD);
    ASSERT_TRUE(ShellRunUntil(
        [&] { return reinterpret_cast<const CircleObject*>(path_)->radius > before + 20; }, 3000));
    Select({});
    ExpectFollowing("after a value step");
}

}  // namespace

// Loci in the real window: a circle, a point on it, a free point and the segment between the two
// points drawn with the palette, the midpoint taken from the menu; with the midpoint and the
// driving point selected the "Lokus" item is enabled by the background check, and running it
// draws a circle of half the radius that follows a drag of the big circle's centre; the segment
// and the line through the two points give families, and Undo takes a locus away.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <cmath>
#include <vector>

#include "app/docview.h"
#include "app/keyroute.h"
#include "app/palette.h"
#include "app/shellapp.h"
#include "app/viewcore.h"
#include "calc/sampled.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"

namespace {

constexpr int kToolCircle = 5;
constexpr int kToolSegment = 6;
constexpr int kToolLine = 8;
constexpr int kRowMidpointMenu = 1;
constexpr int kRowLocusMenu = 20;
// The midpoint scene's clicks.
const wxPoint kCentre(200, 200), kRim(280, 200), kTop(200, 120), kFar(440, 200);

class ShellLocusUi : public ShellSketchFixture {
  protected:
    wxPoint Screen(wxPoint client) { return View()->canvas->ClientToScreen(client); }
    void Tool(int id) {
        PaletteRunCommand(kPaletteCommandBase + id);
        Settle(100);
    }
    // A click, with Shift held when extend (adding to the selection).
    void Click(wxPoint client, bool extend = false) {
        wxUIActionSimulator sim;
        sim.MouseMove(Screen(client));
        Settle(100);
        if (extend) sim.KeyDown(WXK_SHIFT);
        sim.MouseClick();
        if (extend) sim.KeyUp(WXK_SHIFT);
        Settle(200);
    }
    void Drag(wxPoint from, wxPoint to) {
        wxUIActionSimulator sim;
        sim.MouseMove(Screen(from));
        Settle(100);
        sim.MouseDown();
        Settle(100);
        for (int i = 1; i <= 8; ++i) {
            sim.MouseMove(Screen(
                wxPoint(from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8)));
            Settle(40);
        }
        sim.MouseUp();
        Settle(300);
    }
    // The newest listed object of the construction, or null.
    GObj* Newest(int construction) {
        GObj* found = nullptr;
        for (GObj* o = Front()->firstObject; o; o = o->listNext)
            if (o->constraint == construction && GObjIsListed(o)) found = o;
        return found;
    }
    GObj* PointNear(wxPoint client) {
        const Rect16 w = Front()->window;
        for (GObj* o = Front()->firstObject; o; o = o->listNext) {
            if (o->objClass != kClassPoint || !GObjIsListed(o)) continue;
            const GeomPoint p = PointObjPosition(o);
            if (std::fabs(p.x - (client.x + w.left)) < 3 && std::fabs(p.y - (client.y + w.top)) < 3)
                return o;
        }
        return nullptr;
    }
    void Select(std::initializer_list<GObj*> objs) {
        InFront([&] {
            SelClearSelection();
            for (GObj* o : objs) SelAddObject(o);
        });
        Settle(100);
    }
    // The row's item after the menu updates.
    int ItemOfRow(int row) {
        MenuFlushUpdates();
        for (int i = 0; i < kMenuItemCap; ++i) {
            const MenuItem* it = MenuItemAt(i);
            if (it && it->row == row) return i;
        }
        return -1;
    }
    // Selects the pair, waits for the background check to enable "Lokus" and runs it; the new
    // locus, or null.
    GObj* RunLocus(GObj* traced, GObj* driver) {
        Select({driver, traced});
        return RunSelectedLocus();
    }
    // The scene of the midpoint locus, drawn with the palette and the menu as a user does: a
    // circle about (200, 200) through (280, 200), a point on it at its top, a free point at
    // (440, 200), the segment between the two points and its midpoint.
    struct MidpointScene {
        GObj* circle;
        GObj* segment;
        GObj* driver;
        GObj* mid;
    };
    MidpointScene DrawMidpointScene() {
        Tool(kToolCircle);
        Click(kCentre);
        Click(kRim);
        Tool(kToolPoint);
        Click(kTop);  // on the circle
        Click(kFar);
        Tool(kToolSegment);
        Click(kTop);
        Click(kFar);
        Tool(kToolTranslateArrow);
        MidpointScene scene = {Newest(kRowCircle), Newest(kRowSegment), PointNear(kTop), nullptr};
        EXPECT_TRUE(scene.circle && scene.segment && scene.driver)
            << "circle, segment and driving point drawn";
        if (!scene.segment) return scene;
        Select({scene.segment});
        const int midItem = ItemOfRow(kRowMidpointMenu);
        EXPECT_GE(midItem, 0);
        if (midItem >= 0) RunKernelItem(midItem);
        scene.mid = Newest(kRowMidpoint);
        EXPECT_NE(scene.mid, nullptr) << "the midpoint made";
        return scene;
    }
    // Waits for the background check to enable "Lokus" for the selection and runs it.
    GObj* RunSelectedLocus() {
        const int item = ItemOfRow(kRowLocusMenu);
        EXPECT_GE(item, 0);
        if (item < 0) return nullptr;
        // The check runs in idle passes; it leaves the item enabled for a pair.
        Settle(400);
        const MenuItem* it = MenuItemAt(item);
        EXPECT_TRUE(it && it->enabled && it->execute == 10) << "the Lokus item is enabled";
        char16_t text[256];
        MenuItemText(item, text, 256);
        EXPECT_EQ(std::u16string(text), u"Lokus");
        GObj* before = Newest(kRowLocus);
        RunKernelItem(item);
        Settle(300);
        GObj* made = Newest(kRowLocus);
        return made != before ? made : nullptr;
    }
};

}  // namespace

TEST_F(ShellLocusUi, AMidpointLocusFollowsTheCircleAndFamiliesOfSegmentsAndLines) {
    const wxPoint centre = kCentre, far = kFar;
    const MidpointScene scene = DrawMidpointScene();
    GObj* circle = scene.circle;
    GObj* segment = scene.segment;
    GObj* driver = scene.driver;
    GObj* mid = scene.mid;
    ASSERT_TRUE(circle && segment && driver && mid);
    ASSERT_EQ(driver->constraint, kRowPointOnPath);

    // Its locus: the circle about (320, 200) of radius 40.
    const wxPoint onLocus[] = {{320, 240}, {360, 200}, {348, 228}};
    const wxPoint offLocus(320, 200);
    for (wxPoint p : onLocus) EXPECT_EQ(Inked(p, 1), 0) << p.x << "," << p.y;
    GObj* locus = RunLocus(mid, driver);
    ASSERT_NE(locus, nullptr) << "the locus made";
    EXPECT_EQ(Front()->selection, locus);
    EXPECT_EQ(locus->selNext, nullptr);
    Select({});
    Settle(300);
    for (wxPoint p : onLocus) EXPECT_GT(Inked(p, 1), 0) << p.x << "," << p.y;
    EXPECT_EQ(Inked(offLocus, 2), 0);

    // Dragging the big circle's centre down by 60: the locus follows.
    Drag(centre, wxPoint(200, 260));
    Settle(300);
    GeomPoint c = {0, 0};
    InFront([&] { c = PointObjPosition(GObjListAt(circle->parents, 0)); });
    EXPECT_NEAR(c.y - Front()->window.top, 260, 1.5);
    // The rim point stayed: radius 100, so the locus is the circle about (320, 230) of radius 50.
    EXPECT_GT(Inked(wxPoint(320, 280), 1), 0);
    EXPECT_GT(Inked(wxPoint(370, 230), 1), 0);
    EXPECT_EQ(Inked(wxPoint(320, 240), 0), 0) << "the old place is clear";

    // The segment traced: a family of segments from the far point toward the circle.
    GObj* family = RunLocus(segment, driver);
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(SampledAsCurve(family)->tracedClass, kClassStraight);
    Select({});
    Settle(300);
    EXPECT_GT(Inked(wxPoint(380, 222), 1), 0) << "inside the swept fan";
    EXPECT_EQ(Inked(wxPoint(440, 80), 2), 0) << "outside it";

    // The line through the two points: a family of lines, reaching beyond the far point.
    Tool(kToolLine);
    const GeomPoint d = PointObjPosition(driver);
    const Rect16 w = Front()->window;
    Click(wxPoint(int(std::lround(d.x - w.left)), int(std::lround(d.y - w.top))));
    Click(far);
    Tool(kToolTranslateArrow);
    GObj* line = Newest(kRowLine);
    ASSERT_NE(line, nullptr) << "the line drawn";
    GObj* lines = RunLocus(line, driver);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(SampledAsCurve(lines)->tracedClass, kClassStraight);
    Select({});
    Settle(300);
    EXPECT_GT(Inked(wxPoint(560, 210), 2), 0) << "lines run past the far point";

    // Undo removes the last locus.
    InFront([] { EXPECT_EQ(UndoStep(1), 0); });
    Settle(300);
    EXPECT_FALSE(GObjIsListed(lines));
    EXPECT_TRUE(GObjIsListed(family));
    EXPECT_TRUE(GObjIsListed(locus));
}

// A circle through the driving point, picked with the mouse: a click on the circle and a
// Shift-click on the point select the pair, "Lokus" is enabled for it, and the family of circles
// fills the ring its radius sweeps.
TEST_F(ShellLocusUi, ACircleFamilyFromAPairPickedByClicks) {
    const wxPoint centre(200, 200), rim(280, 200), top(200, 120), far(360, 200);
    Tool(kToolCircle);
    Click(centre);
    Click(rim);
    Tool(kToolPoint);
    Click(top);  // on the circle
    Tool(kToolCircle);
    Click(far);
    Click(top);  // the new circle passes through the driving point
    Tool(kToolTranslateArrow);
    GObj* driver = PointNear(top);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->constraint, kRowPointOnPath);
    GObj* round = Newest(kRowCircle);
    ASSERT_NE(round, nullptr);
    GObj* through = nullptr;
    InFront([&] { through = GObjListAt(round->parents, 1); });
    ASSERT_EQ(through, driver) << "the circle runs through the driver";
    // Its radius is |far - top| = 178.9: (181, 200) lies on it, away from the big circle.
    Click(wxPoint(0, 0));
    Click(wxPoint(181, 200));
    Click(top, true);
    InFront([&] {
        EXPECT_TRUE(GObjIsSelected(round)) << "the click picked the circle";
        EXPECT_TRUE(GObjIsSelected(driver)) << "the Shift-click added the point";
    });
    GObj* family = RunSelectedLocus();
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(SampledAsCurve(family)->tracedClass, kClassCircle);
    Select({});
    Settle(300);
    // The driver is 80 to 240 from the far centre: circles fill that ring, none inside it.
    EXPECT_GT(Inked(wxPoint(360, 200 - 160), 5), 0) << "in the ring";
    EXPECT_GT(Inked(wxPoint(360 + 120, 200), 5), 0) << "in the ring";
    EXPECT_EQ(Inked(wxPoint(360 + 40, 200), 3), 0) << "inside the smallest circle";
    EXPECT_EQ(Inked(wxPoint(360, 200 - 60), 3), 0) << "inside the smallest circle";
}

// The seam of a closed locus in the real window: the midpoint locus is a circle whose first and
// last samples meet at its rightmost point, where the driving point starts on the big circle. The
// view as it paints itself shows every pixel of the curve across the seam, before and after a drag
// of the big circle's centre moves the seam.
namespace {
class LocusSeamUi : public ShellLocusUi {
  protected:
    // The rows of the curve across the seam at (x, y): each row within 3 pixels of the seam has
    // ink within a pixel of x, as the view painted itself.
    std::vector<int> UninkedRows(wxPoint seam) {
        std::vector<int> missing;
        for (int dy = -3; dy <= 3; ++dy)
            if (Inked(wxPoint(seam.x, seam.y + dy), 1) == 0) missing.push_back(seam.y + dy);
        return missing;
    }
};
}  // namespace

TEST_F(LocusSeamUi, TheSeamOfAClosedLocusIsDrawnBeforeAndAfterADrag) {
    const MidpointScene scene = DrawMidpointScene();
    ASSERT_TRUE(scene.mid && scene.driver);
    GObj* locus = RunLocus(scene.mid, scene.driver);
    ASSERT_NE(locus, nullptr);
    EXPECT_EQ(SampledAsCurve(locus)->domain.domainKind, kCurveDomainClosed);
    Select({});
    // Sample 0: the driver at the big circle's rightmost point (280, 200), the midpoint with the
    // free point (440, 200) at (360, 200).
    const PlotSample* first = SampledCurveSample(SampledAsCurve(locus), 0);
    const Rect16 w = Front()->window;
    EXPECT_NEAR(first->x - w.left, 360, 1);
    EXPECT_NEAR(first->y - w.top, 200, 1);
    ASSERT_TRUE(ShellRunUntil([&] { return Inked(wxPoint(320, 240), 1) > 0; }, 3000));
    EXPECT_EQ(UninkedRows(wxPoint(360, 200)), std::vector<int>{});
    // The centre dragged down by 60: radius 100, the seam at (300 + 440) / 2, 260 - 30.
    Drag(kCentre, wxPoint(200, 260));
    ASSERT_TRUE(ShellRunUntil([&] { return Inked(wxPoint(370, 230), 1) > 0; }, 3000));
    EXPECT_EQ(UninkedRows(wxPoint(370, 230)), std::vector<int>{});
}

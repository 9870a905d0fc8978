// Merging points in the real window: two points and a segment drawn with the palette, both points
// selected, the Edit menu's merge item chosen through the menu bar; the view shows one point where
// two were and the segment's end moved there, and Undo brings both back.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <cmath>

#include "app/docview.h"
#include "app/keyroute.h"
#include "app/palette.h"
#include "app/shellapp.h"
#include "app/viewcore.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"

namespace {

class MergeSplitUi : public ShellSketchFixture {
  protected:
    // The segment's first end (its lists live in the page's arena).
    GObj* FirstEnd(GObj* segment) {
        GObj* end = nullptr;
        InFront([&] { end = GObjListAt(segment->parents, 0); });
        return end;
    }
    wxPoint Screen(wxPoint client) { return View()->canvas->ClientToScreen(client); }
    // The free point whose position is the client point, or null.
    GObj* PointAt(wxPoint client) {
        const Rect16 w = Front()->window;
        for (GObj* o = Front()->firstObject; o; o = o->listNext) {
            if (o->objClass != kClassPoint || !GObjIsListed(o)) continue;
            const GeomPoint p = PointObjPosition(o);
            if (std::fabs(p.x - (client.x + w.left)) < 1.5 &&
                std::fabs(p.y - (client.y + w.top)) < 1.5)
                return o;
        }
        return nullptr;
    }
    int Listed() {
        int n = 0;
        for (GObj* o = Front()->firstObject; o; o = o->listNext) ++n;
        return n;
    }
    void Click(wxPoint client) {
        wxUIActionSimulator sim;
        sim.MouseMove(Screen(client));
        Settle(100);
        sim.MouseClick();
        Settle(200);
    }
    // The Edit menu's merge/split item, brought up to date.
    int MergeItem() {
        MenuFlushUpdates();
        for (int i = 0; i < kMenuItemCap; ++i) {
            const MenuItem* it = MenuItemAt(i);
            if (it && MenuRowTable[it->row].handler == 3) return i;
        }
        return -1;
    }
};

}  // namespace

TEST_F(MergeSplitUi, TwoPointsMergedThroughTheEditMenuAndUndone) {
    const wxPoint a(120, 120), b(300, 120), c(210, 280);
    // Two points with the point tool; a segment from A to a third point with the segment tool.
    PaletteRunCommand(kPaletteCommandBase + kToolPoint);
    Settle(100);
    Click(a);
    Click(b);
    PaletteRunCommand(kPaletteCommandBase + 6);
    Settle(100);
    Click(a);
    Click(c);
    GObj* pa = PointAt(a);
    GObj* pb = PointAt(b);
    GObj* pc = PointAt(c);
    ASSERT_TRUE(pa && pb && pc) << "three points drawn";
    GObj* segment = nullptr;
    for (GObj* o = Front()->firstObject; o; o = o->listNext)
        if (o->constraint == kRowSegment) segment = o;
    ASSERT_NE(segment, nullptr) << "a segment drawn";
    ASSERT_EQ(FirstEnd(segment), pa);
    PaletteRunCommand(kPaletteCommandBase + kToolTranslateArrow);
    Settle(100);
    const int count = Listed();
    const wxPoint oldMiddle((a.x + c.x) / 2, (a.y + c.y) / 2);
    const wxPoint newMiddle((b.x + c.x) / 2, (b.y + c.y) / 2);
    EXPECT_GT(Inked(a), 0);
    EXPECT_GT(Inked(oldMiddle, 1), 0);
    EXPECT_EQ(Inked(newMiddle, 1), 0);

    // B, then A: A at the head merges onto B.
    InFront([&] {
        SelClearSelection();
        SelAddObject(pb);
        SelAddObject(pa);
    });
    const int item = MergeItem();
    ASSERT_GE(item, 0);
    char16_t text[256];
    MenuItemText(item, text, 256);
    EXPECT_EQ(std::u16string(text), u"Sjedinite točke");
    RunKernelItem(item);
    ASSERT_TRUE(ShellRunUntil([&] { return !GObjIsListed(pa); }, 3000)) << "A merged";
    Settle(300);
    EXPECT_EQ(Listed(), count - 1);
    EXPECT_EQ(FirstEnd(segment), pb);
    EXPECT_EQ(Inked(a), 0) << "no point where A was";
    EXPECT_GT(Inked(b), 0);
    EXPECT_EQ(Inked(oldMiddle, 1), 0) << "the segment left A's place";
    EXPECT_GT(Inked(newMiddle, 1), 0) << "the segment ends at B";

    // Undo through the Edit menu's undo row.
    int undoItem = -1;
    for (int i = 0; i < kMenuItemCap && undoItem < 0; ++i) {
        const MenuItem* it = MenuItemAt(i);
        if (it && MenuRowTable[it->row].handler == 2 && (it->argument & 1) == 0) undoItem = i;
    }
    ASSERT_GE(undoItem, 0);
    MenuFlushUpdates();
    RunKernelItem(undoItem);
    ASSERT_TRUE(ShellRunUntil([&] { return GObjIsListed(pa); }, 3000)) << "A back";
    Settle(300);
    EXPECT_EQ(Listed(), count);
    EXPECT_EQ(FirstEnd(segment), pa);
    EXPECT_GT(Inked(a), 0);
    EXPECT_GT(Inked(b), 0);
    EXPECT_GT(Inked(oldMiddle, 1), 0);
}

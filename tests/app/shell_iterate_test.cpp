// The Iterate command in the real window: a point rotated through the rotate dialog, Iterate from
// the menu, the image clicked in the sketch while the real Iterate dialog is up, the depth set
// with "+" in the dialog and the copies drawn where the rotations put them; they follow a drag of
// the pre-image, "+" and "-" on a selected copy change the depth, and Undo takes the iteration
// away. Real dialogs, synthetic input, pixel probes of the view's buffer.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <cmath>
#include <string>

#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/iteratedlg.h"
#include "app/keyroute.h"
#include "app/shellapp.h"
#include "calc/iter.h"
#include "dialogs/dlgsvc.h"
#include "dialogs/iteratedlg.h"
#include "draw/render.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/gobj.h"
#include "kernel/mark.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "text/label.h"
#include "tools/menu.h"
#include "tools/menudirty.h"

namespace {

constexpr int kExecXform = 4;     // the transformation commands, argument = kind (1 rotate)
constexpr int kExecIterate = 61;  // the Iterate command, argument 0 without a depth parameter

class ShellIterateUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        DialogLastPositionForget();
        UsePixelsAndDegrees();
    }
    wxPoint Screen(wxPoint client) { return View()->canvas->ClientToScreen(client); }
    // Runs the menu row with this execute handler and argument.
    void RunRow(int execute, int argument) {
        MenuFlushUpdates();
        int item = -1;
        for (int i = 0; i < kMenuItemCap && item < 0; ++i) {
            const MenuItem* it = MenuItemAt(i);
            if (it && it->execute == execute && it->argument == argument) item = i;
        }
        ASSERT_GE(item, 0) << "no menu row for " << execute << " " << argument;
        wxCommandEvent event(wxEVT_MENU, CommandIdToToolkit(kCmdKernelFirst + item));
        event.SetEventObject(app_->MainFrame());
        app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
        DialogPump(200);
    }
    // Ink of the view's buffer around a client point, after a full repaint.
    int Inked(wxPoint client) {
        InFront([] { ViewPaintRefresh(1); });
        DialogPump(150);
        const plat::PixelView v = plattest::ViewOf(View()->core.port.backDC);
        const COLORREF background = plattest::RgbAt(v, v.width - 5, v.height - 5);
        return plattest::InkedAround(v, client.x, client.y, 2, background);
    }
    // The listed iteration of the front page, or null.
    IterObject* Iteration() {
        for (GObj* o = Front()->firstObject; o; o = o->listNext)
            if (o->constraint == kRowIteration && GObjIsListed(o) &&
                !(o->flags & kRenderFlagPreview))
                return reinterpret_cast<IterObject*>(o);
        return nullptr;
    }
    void ClickView(wxPoint client) {
        sim.MouseMove(Screen(client));
        DialogPump(150);
        sim.MouseClick();
        DialogPump(300);
    }
    void TypePlus() { sim.Char('=', wxMOD_SHIFT); }  // '+' on the test display's US layout
    void Drag(wxPoint from, wxPoint to) {
        sim.MouseMove(Screen(from));
        DialogPump(100);
        sim.MouseDown();
        DialogPump(100);
        for (int k = 1; k <= 8; ++k) {
            sim.MouseMove(Screen(from + wxPoint((to.x - from.x) * k / 8, (to.y - from.y) * k / 8)));
            DialogPump(60);
        }
        sim.MouseUp();
        DialogPump(300);
    }
    wxUIActionSimulator sim;
};

int CountColour(wxWindow* pane, uint32_t rgb) {
    int n = 0;
    const wxSize s = pane->GetClientSize();
    for (int y = 0; y < s.y; ++y)
        for (int x = 0; x < s.x; ++x) n += IterateDlgTablePixel(x, y) == rgb;
    return n;
}

}  // namespace

TEST_F(ShellIterateUi, ARotatedPointIteratesFollowsADragStepsItsDepthAndUndoes) {
    const wxPoint o(400, 300), a(500, 300);
    GObj* centre = LabelledPoint(o, u"O");
    GObj* pre = LabelledPoint(a, u"A");
    ASSERT_TRUE(centre && pre);

    // A' = A rotated by 90 degrees about O, through the rotate dialog.
    InFront([&] {
        ASSERT_EQ(MarkSetSlot(kMarkSlotCentre, centre, nullptr, 0), 1);
        SelClearSelection();
        SelAddObject(pre);
    });
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        d->Move(780, 600);
        DialogRetype(sim, DlgControl(d, 1032), "90");
        DialogClick(sim, DlgControl(d, 1), false);
    });
    RunRow(kExecXform, 1);
    const wxPoint rotated(400, 200);
    ASSERT_GT(Inked(rotated), 0) << "A' is drawn";
    const wxPoint first(300, 300), second(400, 400);  // the first two copies of A'
    EXPECT_EQ(Inked(first), 0);
    EXPECT_EQ(Inked(second), 0);

    // Iterate on A: click A' in the sketch, "+" to depth 4, Iterate.
    InFront([&] {
        SelClearSelection();
        SelAddObject(pre);
    });
    std::string title, prompt, summary;
    int highlighted = 0, previewFirst = 0, tableWidth = 0;
    bool okBefore = true, okAfter = false;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        title = std::string(d->GetTitle().utf8_str());
        d->Move(760, 560);
        DialogPump(150);
        prompt = std::string(DlgControl(d, kIterateSummaryId)->GetLabel().utf8_str());
        okBefore = DlgControl(d, 1)->IsEnabled();
        ClickView(rotated);
        okAfter = DlgControl(d, 1)->IsEnabled();
        previewFirst = Inked(first);
        // Back to the dialog, as a hand would go: the pointer over it, the focus in it.
        wxWindow* cancel = DlgControl(d, 2);
        sim.MouseMove(cancel->ClientToScreen(wxPoint(4, 4)));
        d->Raise();
        cancel->SetFocus();
        DialogPump(150);
        TypePlus();
        DialogPump(400);
        summary = std::string(DlgControl(d, kIterateSummaryId)->GetLabel().utf8_str());
        wxWindow* pane = IterateDlgTablePane();
        if (pane) {
            highlighted = CountColour(pane, 0xFFD0D0);
            tableWidth = pane->GetClientSize().x;
        }
        DialogClick(sim, DlgControl(d, 1), false);
    });
    RunRow(kExecIterate, 0);
    EXPECT_EQ(title, "Iteracije");
    EXPECT_EQ(prompt, "Kliknite točku u skici koja će biti slika označene praslike.");
    EXPECT_FALSE(okBefore) << "nothing to iterate before an image is named";
    EXPECT_TRUE(okAfter);
    EXPECT_GT(previewFirst, 0) << "the preview draws the first copy";
    EXPECT_EQ(summary, "Broj iteracija: 4.");
    EXPECT_GT(highlighted, 0) << "the current cell is drawn highlighted";
    EXPECT_GT(tableWidth, 0);
    EXPECT_EQ(OpenFrameworkDialog(), nullptr);
    IterObject* it = Iteration();
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->depth, 4);
    EXPECT_GT(Inked(first), 0);
    EXPECT_GT(Inked(second), 0);

    // Drag A up by 50: A' and its copies follow.
    const wxPoint moved(500, 250);
    Drag(a, moved);
    EXPECT_EQ(ClientOf(pre), moved);
    const wxPoint movedFirst(300, 350), movedSecond(450, 400);
    EXPECT_GT(Inked(movedFirst), 0);
    EXPECT_GT(Inked(movedSecond), 0);
    EXPECT_EQ(Inked(first), 0);
    EXPECT_EQ(Inked(second), 0);

    // A copy clicked and "+": depth 5; "-" three times: depth 2, the second copy stays, then 1.
    ClickView(movedFirst);
    View()->canvas->SetFocus();
    DialogPump(100);
    TypePlus();
    DialogPump(300);
    EXPECT_EQ(it->depth, 5);
    for (int k = 0; k < 3; ++k) {
        sim.Char('-');
        DialogPump(300);
    }
    EXPECT_EQ(it->depth, 2);
    EXPECT_GT(Inked(movedSecond), 0);
    sim.Char('-');
    DialogPump(300);
    EXPECT_EQ(it->depth, 1);
    EXPECT_EQ(Inked(movedSecond), 0) << "one copy left";
    EXPECT_GT(Inked(movedFirst), 0);

    // Undo: the drag, then the iteration with its copies.
    InFront([] { EXPECT_EQ(UndoStep(1), 0); });
    DialogPump(150);
    EXPECT_EQ(ClientOf(pre), a);
    InFront([] { EXPECT_EQ(UndoStep(1), 0); });
    DialogPump(150);
    EXPECT_EQ(Iteration(), nullptr);
    EXPECT_EQ(Inked(first), 0);
    EXPECT_EQ(Inked(second), 0);
    EXPECT_GT(Inked(rotated), 0) << "A' stays";
}

// The Iterate dialog where it opens, never moved, over the view as it paints itself: A and its
// image M, the midpoint of O and A, both selected before the command (M leaves the selection: it
// is no pre-image); a click on M fills the cell, enables "Iterirajte" and previews the copies of M
// halfway towards O; Delete makes the cell "?" again and a second click fills it again; "-" takes
// the last copy off the screen and "Poništite" every copy; then the same with "Iterirajte" makes
// the iteration.
namespace {

class IterateDialogUi : public ShellIterateUi {
  protected:
    // Ink at a client point of the view as last painted, after up to limitMs for it to appear
    // (inked) or go (!inked).
    bool InkBecomes(wxPoint client, bool inked, int limitMs = 3000) {
        return ShellRunUntil([&] { return (ViewInked(View(), client, 1) > 0) == inked; }, limitMs);
    }
    // Whether the dialog's frame covers a client point of the view.
    bool Covers(wxWindow* d, wxPoint client) { return d->GetScreenRect().Contains(Screen(client)); }
    // Types a key into the dialog, as a hand would: the pointer over it, the focus on Cancel.
    void KeyInDialog(CDVNDialog* d, int key) {
        wxWindow* cancel = DlgControl(d, 2);
        sim.MouseMove(cancel->ClientToScreen(wxPoint(4, 4)));
        cancel->SetFocus();
        DialogPump(100);
        if (key != WXK_NONE) sim.Char(key);
        DialogPump(200);
    }
};

}  // namespace

TEST_F(IterateDialogUi, AClickedImageFillsItsCellAndCancelLeavesNoCopy) {
    const wxPoint o(100, 380), a(740, 380), m(420, 380);
    // The copies of M at depth 3: M's images halfway towards O, then halfway again.
    const wxPoint copy1(260, 380), copy2(180, 380), copy3(140, 380);
    GObj* centre = LabelledPoint(o, u"O");
    GObj* pre = LabelledPoint(a, u"A");
    GObj* image = nullptr;
    InFront([&] {
        GObj* segment = SceneMake(kRowSegment, {centre, pre});
        ASSERT_NE(segment, nullptr);
        GObjSetHidden(segment, 1, 0);  // no copies of the segment over the probes
        image = SceneMake(kRowMidpoint, {segment});
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(InkBecomes(m, true));
    for (wxPoint p : {copy1, copy2, copy3}) EXPECT_EQ(ViewInked(View(), p, 1), 0);

    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "Iterirajte" : "Poništite");
        InFront([&] {
            SelClearSelection();
            SelAddObject(pre);
            SelAddObject(image);  // pre-selected: not a pre-image
        });
        bool opened = false, covered = false, imageLeft = false, okBefore = true;
        wxRect dialogAt;
        bool okAfterClick = false, okAfterDelete = true, okAgain = false;
        bool previewed = false, clearedByDelete = false, previewedAgain = false;
        bool lastCopyGone = false, secondCopyStays = false;
        WhileDialogOpen([&] {
            CDVNDialog* d = OpenFrameworkDialog();
            ASSERT_NE(d, nullptr);
            opened = true;
            for (wxPoint p : {o, a, m, copy1, copy2, copy3}) covered = covered || Covers(d, p);
            dialogAt = d->GetScreenRect();
            dialogAt.SetPosition(View()->canvas->ScreenToClient(dialogAt.GetPosition()));
            imageLeft = !GObjIsSelected(image) && GObjIsSelected(pre);
            okBefore = DlgControl(d, 1)->IsEnabled();
            auto okBecomes = [d](bool enabled) {
                return ShellRunUntil(
                    [d, enabled] { return DlgControl(d, 1)->IsEnabled() == enabled; }, 2000);
            };
            ClickView(m);
            okAfterClick = okBecomes(true);
            previewed = InkBecomes(copy1, true) && InkBecomes(copy3, true);
            // Delete: the cell is "?" again, and the preview goes.
            KeyInDialog(d, WXK_DELETE);
            okAfterDelete = !okBecomes(false);
            clearedByDelete = InkBecomes(copy1, false);
            ClickView(m);
            okAgain = okBecomes(true);
            previewedAgain = InkBecomes(copy3, true);
            // "-": depth 2, the third copy leaves the screen.
            KeyInDialog(d, '-');
            lastCopyGone = InkBecomes(copy3, false);
            secondCopyStays = ViewInked(View(), copy2, 1) > 0;
            if (confirm) {
                KeyInDialog(d, WXK_NONE);
                TypePlus();
                InkBecomes(copy3, true);
            }
            DialogClick(sim, DlgControl(d, confirm ? 1 : 2), false);
        });
        RunRow(kExecIterate, 0);
        ASSERT_TRUE(opened);
        EXPECT_FALSE(covered) << "the dialog opened over the points: " << dialogAt.x << ","
                              << dialogAt.y << " " << dialogAt.width << "x" << dialogAt.height;
        EXPECT_TRUE(imageLeft) << "the pre-selected image left the selection";
        EXPECT_FALSE(okBefore);
        EXPECT_TRUE(okAfterClick);
        EXPECT_TRUE(previewed);
        EXPECT_FALSE(okAfterDelete);
        EXPECT_TRUE(clearedByDelete) << "the preview went with the cell";
        EXPECT_TRUE(okAgain);
        EXPECT_TRUE(previewedAgain);
        EXPECT_TRUE(lastCopyGone) << "'-' leaves no pixel of the last copy";
        EXPECT_TRUE(secondCopyStays);
        EXPECT_EQ(OpenFrameworkDialog(), nullptr);
        if (!confirm) {
            EXPECT_EQ(Iteration(), nullptr);
            EXPECT_TRUE(InkBecomes(copy1, false)) << "Poništite leaves no copy pixel";
            EXPECT_TRUE(InkBecomes(copy2, false));
            EXPECT_GT(ViewInked(View(), m, 1), 0) << "M stays";
        } else {
            IterObject* it = Iteration();
            ASSERT_NE(it, nullptr);
            EXPECT_EQ(it->depth, 3);
            EXPECT_TRUE(InkBecomes(copy1, true));
            EXPECT_TRUE(InkBecomes(copy3, true));
        }
    }
}

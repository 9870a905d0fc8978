// The object property sheet in the running shell: the Properties command opens it for the
// selected object, its parents menu and a click in the sketch view move it to other objects, its
// Hidden box hides with undo, Cancel changes nothing, Esc leaves a page with an invalid expression
// silently, a tall page grows the sheet while it is shown, OK stands where Help stood, the kernel
// keeps ticking, and the second sheet opens where the first closed. Real windows, real menus,
// synthetic input.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/calcdlg.h"
#include "app/calckeys.h"
#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/errordlg.h"
#include "app/imagepane.h"
#include "app/keyroute.h"
#include "app/mfsctrls.h"
#include "app/palette.h"
#include "app/propsheet.h"
#include "app/scriptbar.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/smartedit.h"
#include "app/wxtext.h"
#include "calc/calcedit.h"
#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "calc/graph.h"
#include "calc/iter.h"
#include "calc/measure.h"
#include "dialogs/dlglayout.h"
#include "dialogs/dlgsvc.h"
#include "dialogs/propmodel.h"
#include "draw/fonttable.h"
#include "draw/picmesh.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/objquery.h"
#include "geometry/segmark.h"
#include "geometry/textobj.h"
#include "kernel/arena.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/restable.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/texttemplate.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "plat/system.h"
#include "tests/app/dialog_steps.h"
#include "tests/app/propsheet_fixture.h"
#include "tests/app/propsheet_steps.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/picmesh_scene.h"
#include "tests/support/plat_probes.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "text/label.h"
#include "text/richtext.h"
#include "text/textsvc.h"
#include "tools/button.h"
#include "tools/command.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/scriptviewbar.h"
#include "tools/toolbox.h"

namespace {

void pump(int ms) {
    DialogPump(ms);
}

// An iteration that maps point a to midpoint m, three times over (in the current sketch); the
// image of m in *image.
GObj* MidpointIteration(GObj* a, GObj* m, GObj** image) {
    GObj* mapping[2] = {a, m};
    GObj* iteration =
        IterSeedImage(1, 1, mapping, nullptr, 3, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    if (iteration) GObjUpdateFrom(iteration);
    for (int i = 0; iteration && i < ArenaCountOf(iteration->children); ++i) {
        GObj* c = GObjListAt(iteration->children, i);
        if (c && c->objClass == kClassIterImage && GObjListAt(c->parents, 0) == m) *image = c;
    }
    return iteration;
}

// Runs steps inside the loop of the sheet that opens next, once it shows.
void whileOpen(std::function<void()> steps) {
    WhileDialogOpen(std::move(steps));
}

// Where the open menu of a menu button stands on screen; the default position without one.
wxPoint MenuOrigin(wxWindow* button) {
    auto* menuButton = dynamic_cast<CMenuButton*>(button);
    wxMenu* menu = menuButton ? menuButton->ShownMenu() : nullptr;
    if (!menu) return wxDefaultPosition;
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(menu->m_menu));
    if (!window) return wxDefaultPosition;
    int x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    return wxPoint(x, y);
}

TEST_F(PropSheetUi, TheParentsMenuAndAPickMoveTheSheetAndHiddenHidesWithUndo) {
    std::u16string title, bTitle, parentsText, aParentsText;
    bool aParentsEnabled = true, segmentHighlighted = false, aHighlighted = false;
    bool pageKept = false;
    wxPoint at, expected;
    GObj* afterFirstMenu = nullptr;
    GObj* afterSecondMenu = nullptr;
    GObj* afterPick = nullptr;
    whileOpen([&] {
        CPropDlg* d = ShownPropSheet();
        ASSERT_NE(d, nullptr);
        title = WxToWide(d->GetTitle());
        at = d->GetPosition();
        const wxRect main = app_->MainFrame()->GetScreenRect();
        expected = wxPoint((main.GetLeft() + main.GetLeft() + main.width - d->GetSize().x) / 2,
                           (main.GetTop() + main.GetTop() + main.height - d->GetSize().y) / 3);
        DVNPropPage* first = d->Page(0);
        parentsText = WxToWide(DlgControl(first, 1015)->GetLabel());
        // What the page holds goes to M when the sheet moves on.
        click(hiddenBox(d));
        // M's parents menu: the segment, highlighted in the view while its item is, then chosen.
        chooseFirstItem(d, &segmentHighlighted, s);
        afterFirstMenu = d->Object();
        // The segment's parents: A and B; A chosen.
        chooseFirstItem(d, &aHighlighted, a);
        afterSecondMenu = d->Object();
        pageKept = d->Page(0) == first;
        aParentsText = WxToWide(DlgControl(d->Page(0), 1015)->GetLabel());
        aParentsEnabled = DlgControl(d->Page(0), 1015)->IsEnabled();
        // A real click on B in the view moves the sheet to B.
        d->Move(app_->MainFrame()->GetScreenRect().GetRight() - d->GetSize().x, 500);
        pump(150);
        click(View()->canvas, wxPoint(300, 150));
        afterPick = d->Object();
        bTitle = WxToWide(d->GetTitle());
        // Hidden and OK.
        click(hiddenBox(d));
        click(DlgControl(d, 1));
    });
    chooseProperties(m);
    ASSERT_TRUE(ShellRunUntil([&] { return afterPick != nullptr && !ShownPropSheet(); }, 10000));
    EXPECT_EQ(title, u"Svojstva polovišta M");
    EXPECT_EQ(at, expected);
    EXPECT_EQ(parentsText, u"Roditelji");
    EXPECT_TRUE(segmentHighlighted);
    EXPECT_EQ(afterFirstMenu, s);
    EXPECT_TRUE(aHighlighted);
    EXPECT_EQ(afterSecondMenu, a);
    EXPECT_TRUE(pageKept);
    EXPECT_EQ(aParentsText, u"Bez roditelja");
    EXPECT_FALSE(aParentsEnabled);
    EXPECT_EQ(afterPick, b);
    EXPECT_EQ(bTitle, u"Svojstva točke B");
    EXPECT_EQ(b->hidden, 1);
    EXPECT_EQ(m->hidden, 1);
    EXPECT_EQ(a->flags & kGObjFlagHighlighted, 0);
    EXPECT_EQ(s->flags & kGObjFlagHighlighted, 0);
    InFront([] { EXPECT_EQ(UndoStep(1), 0); });
    EXPECT_EQ(b->hidden, 0);
    EXPECT_EQ(m->hidden, 1);
}

TEST_F(PropSheetUi, CancelChangesNothingAndTheNextSheetOpensWhereThisOneClosed) {
    const auto undoTop = Doc()->Front()->undoTop;
    wxPoint closedAt, openedAt;
    bool okRightOfHelp = false;
    int during = 0;
    auto ticker = std::make_unique<KernelTicker>();
    whileOpen([&] {
        CPropDlg* d = ShownPropSheet();
        ASSERT_NE(d, nullptr);
        const int before = ticker->Ticks();
        pump(700);
        during = ticker->Ticks() - before;
        okRightOfHelp = DlgControl(d, 1)->GetPosition().x > DlgControl(d, 9)->GetPosition().x &&
                        DlgControl(d, 1)->GetPosition().y == DlgControl(d, 9)->GetPosition().y;
        click(hiddenBox(d));
        EXPECT_TRUE(hiddenBox(d)->GetValue());
        d->Move(140, 110);
        pump(150);
        closedAt = d->GetPosition();
        click(DlgControl(d, 2));
    });
    chooseProperties(m);
    ASSERT_TRUE(ShellRunUntil([&] { return closedAt.x != 0 && !ShownPropSheet(); }, 6000));
    ticker.reset();
    EXPECT_GE(during, 5);
    EXPECT_TRUE(okRightOfHelp);
    EXPECT_EQ(m->hidden, 0);
    EXPECT_EQ(Doc()->Front()->undoTop, undoTop);
    whileOpen([&] {
        CPropDlg* d = ShownPropSheet();
        ASSERT_NE(d, nullptr);
        openedAt = d->GetPosition();
        click(DlgControl(d, 2));
    });
    chooseProperties(m);
    ASSERT_TRUE(ShellRunUntil([&] { return openedAt.x != 0 && !ShownPropSheet(); }, 6000));
    EXPECT_EQ(openedAt, closedAt);
}

// A test page: an expression edit, inside the sheet of the object; and a tall page whose last
// control reaches below the notebook.
const DialogControl kTestControls[] = {
    {DlgKind::kLText, 65535, 7, 9, 40, 8, 0, u"Izraz:"},
    {DlgKind::kEdit, 1002, 50, 7, 80, 12, 0, u""},
};
const DialogTemplate kTestPage = {9002, u"Pokus", 150, 40, kTestControls, 2};
const DialogControl kTallControls[] = {
    {DlgKind::kLText, 65535, 7, 9, 40, 8, 0, u"Visoko"},
    {DlgKind::kCheck, 1003, 7, 170, 80, 10, 0, u"Dolje"},
};
const DialogTemplate kTallPage = {9003, u"Visoko", 150, 190, kTallControls, 2};
int testControl(int, int index) {
    return index == 0 ? 1002 : 0;
}

// Answers the message dialogs of the framework (template 171) with OK and counts them.
class MessageAnswerer : public wxTimer {
  public:
    MessageAnswerer() { Start(60); }
    int count = 0;
    void Notify() override {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* d = dynamic_cast<CDVNDialog*>(w);
            if (!d || !d->IsShown() || !DlgControl(d, kErrorDialogArea)) continue;
            ++count;
            d->EndModal(wxID_OK);
            return;
        }
    }
};

TEST_F(PropSheetUi, EscLeavesAnInvalidExpressionSilently) {
    FieldDescriptor value = {kFieldReal, kFieldEnabled | kFieldShown, {.d = 1.5}, 0, 0};
    int messages = -1;
    bool closed = false;
    MessageAnswerer answerer;
    whileOpen([&] {
        CPropDlg* d = ShownPropSheet();
        ASSERT_NE(d, nullptr);
        auto* page = new DVNPropPage(&kTestPage, 0, &value, m, testControl, 5, 1);
        ASSERT_TRUE(d->AddPage(page, true));
        ASSERT_NE(page->AttachSmartEdit(1002, nullptr), nullptr);
        d->UpdateData(false);
        auto* text = dynamic_cast<wxTextCtrl*>(DlgControl(page, 1002));
        text->ChangeValue("");
        text->SetFocus();
        pump(100);
        sim.Text("2+");
        pump(200);
        sim.Char(WXK_ESCAPE);
        pump(400);
        messages = answerer.count;
        closed = true;
    });
    chooseProperties(m);
    ASSERT_TRUE(ShellRunUntil([&] { return closed && !ShownPropSheet(); }, 8000));
    EXPECT_EQ(messages, 0);
}

TEST_F(PropSheetUi, ATallPageGrowsTheSheetWhileItIsActive) {
    FieldDescriptor flag = {kFieldCheck, kFieldEnabled | kFieldShown, {.i = 0}, 1, 0};
    wxSize before, during, after;
    wxPoint okBefore, okDuring, okAfter;
    int slack = -1;
    bool done = false;
    whileOpen([&] {
        CPropDlg* d = ShownPropSheet();
        ASSERT_NE(d, nullptr);
        auto* page = new DVNPropPage(&kTallPage, 1003, &flag, m, testControl, 5, 1);
        ASSERT_TRUE(d->AddPage(page, false));
        pump(100);
        before = d->GetSize();
        okBefore = DlgControl(d, 1)->GetPosition();
        d->Book()->SetSelection(d->Book()->GetPageCount() - 1);
        pump(200);
        during = d->GetSize();
        okDuring = DlgControl(d, 1)->GetPosition();
        wxWindow* extent = DlgControl(page, 1003);
        slack = d->Book()->GetScreenRect().GetBottom() - extent->GetScreenRect().GetBottom();
        d->Book()->SetSelection(0);
        // On a busy machine the toolkit can answer the grow after the shrink was asked for: the
        // sheet is read once it has settled (or after 3 s).
        ShellRunUntil([&] { return d->GetSize() == before; }, 3000);
        pump(200);
        after = d->GetSize();
        okAfter = DlgControl(d, 1)->GetPosition();
        click(DlgControl(d, 2));
        done = true;
    });
    chooseProperties(m);
    ASSERT_TRUE(ShellRunUntil([&] { return done && !ShownPropSheet(); }, 8000));
    const int grown = during.y - before.y;
    EXPECT_GT(grown, 0);
    EXPECT_EQ(okDuring - okBefore, wxPoint(during.x - before.x, grown));
    EXPECT_EQ(slack, 14);  // the tall page's last control ends 14 pixels above the notebook's end
    EXPECT_EQ(after, before);
    EXPECT_EQ(okAfter, okBefore);
}

// --- The pages after the object page ---

TEST_F(PropPagesUi, ALabelTypedOnItsPageShowsAfterOkAndOneUndoRemovesIt) {
    GObj* p = nullptr;
    InFront([&] { p = ScenePoint(200, 260); });
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->label.shown, 0);
    std::u16string typed;
    ASSERT_TRUE(onPage(p, 169, 1, [&](CPropDlg*, DVNPropPage* page) {
        auto* edit = dynamic_cast<wxTextCtrl*>(DlgControl(page, 1064));
        ASSERT_NE(edit, nullptr);
        click(edit);
        edit->SelectAll();
        sim.Text("Q7");
        pump(200);
        typed = WxToWide(edit->GetValue());
        click(DlgControl(page, 1065));  // "Pokažite oznaku"
    }));
    EXPECT_EQ(typed, u"Q7");
    int length = 0;
    const char16_t* text = nullptr;
    InFront([&] { text = LabelGetText(p, 0, &length); });
    EXPECT_EQ(std::u16string(text, size_t(length)), u"Q7");
    EXPECT_EQ(p->label.shown, 1);
    EXPECT_EQ(p->label.level, kLabelTyped);
    // The label's rectangle in the view is inked after OK and blank again after the Undo.
    Rect16 box{};
    InFront([&] { ASSERT_NE(LabelGetRect(p, &box), 0); });
    ASSERT_FALSE(Rect16IsEmpty(&box));
    const Rect16 window = Doc()->Front()->window;
    const wxPoint centre((box.left + box.right) / 2 - window.left,
                         (box.top + box.bottom) / 2 - window.top);
    const int radius = std::max(1, std::min(box.right - box.left, box.bottom - box.top) / 2 - 1);
    pump(300);
    EXPECT_GT(::ViewInked(View(), centre, radius), 0);
    InFront([] { EXPECT_EQ(UndoStep(1), 0); });
    EXPECT_EQ(p->label.shown, 0);
    EXPECT_NE(p->label.level, kLabelTyped);
    pump(300);
    EXPECT_EQ(::ViewInked(View(), centre, radius), 0);
}

TEST_F(PropPagesUi, TheOpacitySliderStopsAtTenUntilTheFrameIsOnAndCancelRestores) {
    GObj* polygon = nullptr;
    InFront([&] {
        polygon = SceneMake(8, {a, b, ScenePoint(200, 300)});
        ObjClassSetOpacity(polygon, 0.5f);
        polygon->styleFlags &= ~1u;
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_NE(polygon, nullptr);
    pump(200);
    // A pixel of the interior in the view's back buffer (the sheet may cover the screen).
    const Rect16 window = Doc()->Front()->window;
    auto interior = [&] {
        const plat::PixelView back = plattest::ViewOf(View()->core.port.backDC);
        std::vector<COLORREF> pixels;
        for (int y = 200; y < 220; ++y)
            for (int x = 190; x < 210; ++x)
                pixels.push_back(plattest::RgbAt(back, x - window.left, y - window.top));
        return pixels;
    };
    std::vector<COLORREF> before, during;
    int lowest = -1, lowestFramed = -1;
    float liveLowest = -1, liveFramed = -1;
    ASSERT_TRUE(onPage(polygon, 285, 2, [&](CPropDlg*, DVNPropPage* page) {
        auto* slider = dynamic_cast<wxSlider*>(DlgControl(page, 1286));
        ASSERT_NE(slider, nullptr);
        before = interior();  // selected by the sheet, at half opacity
        // The thumb pushed to the left end with the keyboard: it stops at 10.
        click(slider, wxPoint(2, slider->GetSize().y / 2));
        for (int i = 0; i < 3; ++i) {
            sim.Char(WXK_HOME);
            pump(100);
        }
        lowest = slider->GetValue();
        liveLowest = polygon->opacity;
        pump(200);
        during = interior();
        click(DlgControl(page, 1159));  // "Okvir mnogokuta"
        slider->SetFocus();
        pump(100);
        sim.Char(WXK_HOME);
        pump(200);
        lowestFramed = slider->GetValue();
        liveFramed = polygon->opacity;
    }));
    EXPECT_EQ(lowest, 10);
    EXPECT_FLOAT_EQ(liveLowest, 0.1f);
    EXPECT_EQ(lowestFramed, 0);
    EXPECT_FLOAT_EQ(liveFramed, 0.0f);
    EXPECT_FLOAT_EQ(polygon->opacity, 0.5f);
    EXPECT_EQ(polygon->styleFlags & 1u, 0u);
    // The interior's pixels followed the slider and came back with Cancel.
    pump(300);
    EXPECT_NE(during, before);
    EXPECT_EQ(interior(), before);
}

TEST_F(PropPagesUi, AnArrowStyleEnablesTheDirectionRadiosAtOnce) {
    GObj* mark = nullptr;
    InFront([&] {
        mark = SceneMake(120, {s});
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_NE(mark, nullptr);
    pump(150);
    bool before = true, after = false;
    ASSERT_TRUE(onPage(mark, 302, 1, [&](CPropDlg*, DVNPropPage* page) {
        before = DlgControl(page, 1340)->IsEnabled();
        click(DlgControl(page, 1388));  // "Prazna strjelica"
        after = DlgControl(page, 1340)->IsEnabled() && DlgControl(page, 1341)->IsEnabled();
    }));
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
    EXPECT_EQ(reinterpret_cast<SegmentMark*>(mark)->style, 2);
}

TEST_F(PropPagesUi, ALabelTypedForAMeasurementMakesItsCaptionTheLabel) {
    GObj* ab = nullptr;
    InFront([&] {
        ab = SceneMake(44, {a, b});
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_NE(ab, nullptr);
    pump(150);
    // The measurement's text in the view's back buffer.
    const Rect16 window = Doc()->Front()->window;
    const Rect16 shown = ab->bounds;
    auto captionPixels = [&] {
        pump(300);
        const plat::PixelView back = plattest::ViewOf(View()->core.port.backDC);
        std::vector<COLORREF> pixels;
        for (int y = shown.top; y < shown.bottom; ++y)
            for (int x = shown.left; x < shown.right; ++x)
                pixels.push_back(plattest::RgbAt(back, x - window.left, y - window.top));
        return pixels;
    };
    ASSERT_FALSE(Rect16IsEmpty(&shown));
    const std::vector<COLORREF> before = captionPixels();
    bool current = false;
    ASSERT_TRUE(onPage(ab, 169, 1, [&](CPropDlg* d, DVNPropPage* page) {
        auto* edit = dynamic_cast<wxTextCtrl*>(DlgControl(page, 1064));
        click(edit);
        edit->SelectAll();
        sim.Text("AB");
        pump(200);
        DVNPropPage* value = PropSheetShowPage(d, 170);
        ASSERT_NE(value, nullptr);
        auto* radio = dynamic_cast<wxRadioButton*>(DlgControl(value, 1268));
        current = radio && radio->GetValue();
    }));
    EXPECT_TRUE(current);  // "Trenutna oznaka"
    EXPECT_EQ(CalcValueOf(ab)->captionMode, 3);
    int length = 0;
    const char16_t* text = nullptr;
    InFront([&] { text = LabelGetText(ab, 0, &length); });
    EXPECT_EQ(std::u16string(text, size_t(length)), u"AB");
    // The view shows the caption with the label, and after the one Undo as it was, once the
    // view has painted.
    ShellRunUntil([&] { return captionPixels() != before; }, 5000);
    EXPECT_NE(captionPixels(), before);
    InFront([] { EXPECT_EQ(UndoStep(1), 0); });
    InFront([&] { text = LabelGetText(ab, 0, &length); });
    EXPECT_NE(std::u16string(text, size_t(length)), u"AB");
    ShellRunUntil([&] { return captionPixels() == before; }, 5000);
    EXPECT_EQ(captionPixels(), before);
}

TEST_F(PropPagesUi, MultiplesOfPiInADegreeSketchAskAndNoKeepsDegrees) {
    GObj* x = nullptr;
    InFront([&] {
        Doc()->Front()->settings.angleUnit = 1;
        CoordSystemCommand(0);
        for (GObj* o = Doc()->Front()->firstObject; o; o = o->listNext)
            if (o->objClass == kClassAxis && reinterpret_cast<AxisObject*>(o)->horizontal) x = o;
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_NE(x, nullptr);
    pump(150);
    std::u16string asked;
    bool done = false, answered = false;
    whileOpen([&] {
        CPropDlg* d = ShownPropSheet();
        ASSERT_NE(d, nullptr);
        DVNPropPage* page = PropSheetShowPage(d, 282);
        ASSERT_NE(page, nullptr);
        click(DlgControl(page, 1381));  // "Razlomcima i višekratnicima broja Pi"
        // The question comes once the sheet has closed: "Ne".
        auto* answer = new wxTimer;
        answer->Bind(wxEVT_TIMER, [&, answer](wxTimerEvent&) {
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w && !answered; w = w->next) {
                GtkWidget* widget = GTK_WIDGET(w->data);
                if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_visible(widget)) continue;
                gchar* text = nullptr;
                g_object_get(widget, "text", &text, nullptr);
                asked = WxToWide(wxString::FromUTF8(text ? text : ""));
                g_free(text);
                answered = true;
                answer->Stop();
                gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_NO);
                wxTheApp->CallAfter([answer] { delete answer; });
            }
            g_list_free(windows);
        });
        answer->Start(60);
        click(DlgControl(d, 1));
        done = true;
    });
    chooseProperties(x);
    ASSERT_TRUE(ShellRunUntil([&] { return done && answered && !ShownPropSheet(); }, 10000));
    pump(300);
    EXPECT_FALSE(asked.empty());
    EXPECT_EQ(reinterpret_cast<AxisObject*>(x)->trig, 1);
    EXPECT_EQ(Doc()->Front()->settings.angleUnit, 1);
}

TEST_F(PropPagesUi, APolarPlotShowsItsDomainInDegrees) {
    GObj* plot = nullptr;
    InFront([&] {
        Doc()->Front()->settings.angleUnit = 1;
        GObj* system = plottest::MakeSystem(300, 200, 40, 40);
        plot = plottest::MakePlot({calctest::MakeFunction("x", {}, 2)}, system, 0,
                                  3.141592653589793, 41);
        if (plot) SampledAsCurve(plot)->domain.form = 2;
    });
    ASSERT_NE(plot, nullptr);
    pump(150);
    std::u16string title, high;
    std::string formula;
    ASSERT_TRUE(onPage(plot, 181, 2, [&](CPropDlg*, DVNPropPage* page) {
        title = WxToWide(DlgControl(page, 1284)->GetLabel());
        high = WxToWide(dynamic_cast<wxTextCtrl*>(DlgControl(page, 1127))->GetValue());
        auto* button = dynamic_cast<CMfsButton*>(DlgControl(page, 1285));
        if (button) formula = calctest::CaptionPlainText(const_cast<MfsNode*>(button->Content()));
    }));
    EXPECT_EQ(title, u"Domena (u stupnjevi)");
    EXPECT_EQ(high.substr(0, 3), u"180");
    EXPECT_EQ(formula, "f(θ)")
        << "the formula beside the domain names the function and its variable";
}

// The sheets' number fields, typed key by key and Enter (its press and release both delivered):
// a number out of range says nothing while it is typed (it may be on its way to a good one) and is
// left as typed; Enter shows the range message, the sheet stays with the focus on the field, which
// holds the nearest bound; a good number and Enter then close the sheet with it.
TEST_F(PropPagesUi, EnterWithANumberOutOfRangeShowsTheRangeAndTheSheetStays) {
    GObj* plot = nullptr;
    GObj* iteration = nullptr;
    GObj* image = nullptr;
    InFront([&] {
        GObj* system = plottest::MakeSystem(300, 200, 40, 40);
        plot = plottest::MakePlot({calctest::MakeFunction("x", {}, 2)}, system, 0, 5, 50);
        iteration = MidpointIteration(a, m, &image);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_TRUE(plot && iteration && image);
    pump(150);
    const struct {
        const char* name;
        GObj* obj;
        int page;
        int edit;
        const char* bad;
        std::string message;  // its start
        const char* bound;
        const char* good;
        std::function<int()> saved;
    } rows[] = {
        {"Broj uzoraka", plot, 181, 1075, "7", "Upišite vrijednost između 20 i 250000.", "20", "40",
         [&] { return SampledAsCurve(plot)->domain.sampleCount; }},
        {"Dubina iteracije", image, 240, 1281, "0", "Upišite vrijednost između 1 i ", "1", "4",
         [&] { return reinterpret_cast<IterObject*>(iteration)->depth; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> whileTyped, onEnter;
        bool openAfter = false, focusedAfter = false;
        std::string typed, shownAfter;
        bool done = false;
        whileOpen([&] {
            CPropDlg* d = ShownPropSheet();
            ASSERT_NE(d, nullptr);
            DVNPropPage* page = PropSheetShowPage(d, row.page);
            ASSERT_NE(page, nullptr);
            auto* edit = dynamic_cast<wxTextCtrl*>(DlgControl(page, row.edit));
            ASSERT_NE(edit, nullptr);
            {
                BoxAnswerer boxes;
                DialogRetype(sim, edit, row.bad);
                whileTyped = boxes.texts;
            }
            typed = std::string(edit->GetValue().utf8_str());
            {
                BoxAnswerer boxes;
                sim.Char(WXK_RETURN);
                ShellRunUntil([&] { return !boxes.texts.empty() || !ShownPropSheet(); }, 3000);
                pump(300);
                onEnter = boxes.texts;
            }
            openAfter = ShownPropSheet() == d && d->IsShown();
            focusedAfter = wxWindow::FindFocus() == edit;
            shownAfter = std::string(edit->GetValue().utf8_str());
            if (openAfter) {
                DialogRetype(sim, edit, row.good);
                sim.Char(WXK_RETURN);
            }
            done = true;
        });
        chooseProperties(row.obj);
        ASSERT_TRUE(ShellRunUntil([&] { return done && !ShownPropSheet(); }, 8000));
        EXPECT_TRUE(whileTyped.empty()) << whileTyped.front();
        EXPECT_EQ(typed, row.bad);
        ASSERT_EQ(onEnter.size(), 1u);
        EXPECT_EQ(onEnter[0].substr(0, row.message.size()), row.message) << onEnter[0];
        EXPECT_TRUE(openAfter);
        EXPECT_TRUE(focusedAfter);
        EXPECT_EQ(shownAfter, row.bound);
        EXPECT_EQ(row.saved(), std::stoi(row.good));
    }
}

TEST_F(PropPagesUi, APresentationOfOneActionSaysSo) {
    GObj* show = nullptr;
    InFront([&] {
        a->chainNext = nullptr;
        GObj* hide = BtnCreate(kBtnHide, a, 0);
        if (hide) hide->chainNext = nullptr;
        show = hide ? BtnCreate(kBtnPresentation, hide, 0) : nullptr;
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_NE(show, nullptr);
    pump(150);
    bool noteShown = false, lastEnabled = true, sequenceShown = true;
    std::u16string note;
    ASSERT_TRUE(onPage(show, 252, 2, [&](CPropDlg*, DVNPropPage* page) {
        wxWindow* w = DlgControl(page, 1337);
        noteShown = w && w->IsShown();
        note = w ? WxToWide(w->GetLabel()) : u"";
        lastEnabled = DlgControl(page, 1266)->IsEnabled();
        sequenceShown = DlgControl(page, 1306)->IsShown();
    }));
    EXPECT_TRUE(noteShown);
    EXPECT_EQ(note, u"Ova tipka je za jednu akciju.");
    EXPECT_FALSE(lastEnabled);  // "posljednje akcije"
    EXPECT_FALSE(sequenceShown);
}

TEST_F(PropPagesUi, AOnePageLinkSaysSoAndTypingAnAddressChoosesTheWeb) {
    GObj* link = nullptr;
    InFront([&] {
        link = BtnCreate(kBtnWebLink, nullptr, 0);
        if (link) BtnOf(link)->action = kBtnPageLink;  // a page link left in a one-page document
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_NE(link, nullptr);
    pump(150);
    bool noteShown = false, pagesShown = true, pageRadioEnabled = true, urlBefore = true;
    bool urlAfter = false;
    std::u16string note;
    ASSERT_TRUE(onPage(link, 187, 1, [&](CPropDlg*, DVNPropPage* page) {
        wxWindow* w = DlgControl(page, 1212);
        noteShown = w->IsShown();
        note = WxToWide(w->GetLabel());
        pagesShown = DlgControl(page, 1213)->IsShown() || DlgControl(page, 1214)->IsShown();
        pageRadioEnabled = DlgControl(page, 1203)->IsEnabled();
        auto* url = dynamic_cast<wxRadioButton*>(DlgControl(page, 1204));
        urlBefore = url->GetValue();
        auto* edit = dynamic_cast<wxTextCtrl*>(DlgControl(page, 1153));
        click(edit);
        edit->SetInsertionPointEnd();
        sim.Text("x.hr");
        pump(200);
        urlAfter = url->GetValue();
    }));
    EXPECT_TRUE(noteShown);
    EXPECT_EQ(note, u"(Datoteka ima samo jednu stranicu.)");
    EXPECT_FALSE(pagesShown);
    EXPECT_FALSE(pageRadioEnabled);
    EXPECT_FALSE(urlBefore);
    EXPECT_TRUE(urlAfter);
    EXPECT_EQ(BtnOf(link)->action, kBtnWebLink);
    ASSERT_NE(BtnOf(link)->url, nullptr);
    EXPECT_EQ(std::u16string(BtnOf(link)->url), u"https://x.hr");
}

}  // namespace

TEST_F(PropPagesUi, TheIterationFollowsItsDepthAndOrbitLiveAndCancelRestores) {
    GObj* iteration = nullptr;
    GObj* image = nullptr;
    InFront([&] {
        iteration = MidpointIteration(a, m, &image);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_TRUE(iteration && image);
    auto* it = reinterpret_cast<IterObject*>(iteration);
    pump(150);
    int liveDepth = 0, liveFinal = -1;
    uint32_t rebuilt = 0;
    bool randomShown = true;
    ASSERT_TRUE(onPage(image, 240, 2, [&](CPropDlg*, DVNPropPage* page) {
        randomShown = DlgControl(page, 1296)->IsShown() || DlgControl(page, 1297)->IsShown();
        auto* depth = dynamic_cast<wxTextCtrl*>(DlgControl(page, 1281));
        ASSERT_NE(depth, nullptr);
        const uint32_t before = image->recomputeCount;
        click(depth);
        depth->SelectAll();
        sim.Text("5");
        pump(250);
        liveDepth = it->depth;
        rebuilt = image->recomputeCount - before;
        click(DlgControl(page, 1267));  // "Samo posljednja iteracija"
        liveFinal = it->finalOnly;
    }));
    EXPECT_FALSE(randomShown);  // no point on a path among the dependents
    EXPECT_EQ(liveDepth, 5);
    EXPECT_GE(rebuilt, 1u);
    EXPECT_EQ(liveFinal, 1);
    EXPECT_EQ(it->depth, 3);
    EXPECT_EQ(it->finalOnly, 0);
}

TEST_F(PropPagesUi, HoveringAPageInTheLinkMenuShowsItAndEscapeBringsTheFirstBack) {
    CDVNAppDoc* doc = Doc();
    SketchRecord* second = addSecondPage();
    ASSERT_NE(second, nullptr);
    GObj* link = makeLink();
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(BtnOf(link)->action, kBtnPageLink);
    pump(150);
    int frontWhileHovered = -1, frontAfter = -1;
    bool noteShown = true, pageMenuButton = false;
    std::u16string title;
    ASSERT_TRUE(onPage(
        link, 187, 2,
        [&](CPropDlg*, DVNPropPage* page) {
            noteShown = DlgControl(page, 1212)->IsShown();
            pageMenuButton = dynamic_cast<CMenuButton*>(DlgControl(page, 1213)) != nullptr;
            // While the page menu is open: down to page 2, then Esc.
            clickMenu(DlgControl(page, 1213), [&] {
                sim.Char(WXK_DOWN);
                pump(300);
                frontWhileHovered = DocFrontSketchIndex(doc->core.kdoc);
                sim.Char(WXK_ESCAPE);
            });
            frontAfter = DocFrontSketchIndex(doc->core.kdoc);
            title = WxToWide(DlgControl(page, 1213)->GetLabel());
        },
        10000));
    EXPECT_FALSE(noteShown);
    EXPECT_TRUE(pageMenuButton);
    EXPECT_EQ(frontWhileHovered, 1);
    EXPECT_EQ(frontAfter, 0);
    EXPECT_EQ(title, u"Stranica 2");  // the new link's target: the other page
}

TEST_F(PropPagesUi, TheAnimationPageEditsEachAnimatedObjectAndOkKeepsTheSettings) {
    GObj* button = nullptr;
    InFront([&] {
        a->chainNext = m;
        m->chainNext = nullptr;
        button = BtnCreate(kBtnAnimate, a, 0);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_NE(button, nullptr);
    pump(150);
    // The view's back buffer around a target (at x, 150) and where its label goes: lit while its
    // entry shows (drawn large), as before once the sheet has closed.
    const Rect16 window = Doc()->Front()->window;
    auto around = [&](int cx) {
        const plat::PixelView back = plattest::ViewOf(View()->core.port.backDC);
        std::vector<COLORREF> pixels;
        for (int y = 125; y < 175; ++y)
            for (int x = cx - 15; x < cx + 35; ++x)
                pixels.push_back(plattest::RgbAt(back, x - window.left, y - window.top));
        return pixels;
    };
    const std::vector<COLORREF> unlitA = around(100), unlitM = around(200);
    std::vector<COLORREF> litA, litM;
    int lines = 0, selectedAfter = -1;
    wxPoint menuAt = wxDefaultPosition, speedAt;
    bool speedShown = false, speedShownAfter = true, parentsNote = false, highlighted = false;
    std::u16string speedText;
    ASSERT_TRUE(onPage(
        button, 183, 1,
        [&](CPropDlg*, DVNPropPage* page) {
            auto* list = dynamic_cast<wxListBox*>(DlgControl(page, 1293));
            ASSERT_NE(list, nullptr);
            lines = int(list->GetCount());
            highlighted = (a->flags & kGObjFlagHighlighted) != 0;
            pump(200);
            litA = around(100);
            wxWindow* speed = DlgControl(page, 1322);
            speedShown = speed && speed->IsShown();
            speedAt = speed->GetScreenPosition();
            // "brzo" from the speed menu: down three items and Enter while it is open. The menu
            // opens with its top left at the button's.
            clickMenu(speed, [&] {
                menuAt = MenuOrigin(speed);
                for (int i = 0; i < 3; ++i) {
                    sim.Char(WXK_DOWN);
                    pump(120);
                }
                sim.Char(WXK_RETURN);
            });
            speedText = WxToWide(DlgControl(page, 1322)->GetLabel());
            // The second object: a dependent point, which moves its parents.
            click(list, wxPoint(20, 6));
            sim.Char(WXK_DOWN);
            pump(300);
            selectedAfter = list->GetSelection();
            litM = around(200);
            parentsNote = DlgControl(page, 1332)->IsShown();
            speedShownAfter = DlgControl(page, 1322)->IsShown();
        },
        10000));
    EXPECT_EQ(lines, 2);
    EXPECT_TRUE(highlighted);
    EXPECT_TRUE(speedShown);
    EXPECT_NEAR(menuAt.x, speedAt.x, 2);
    EXPECT_NEAR(menuAt.y, speedAt.y, 2);
    EXPECT_EQ(speedText, u"brzo");
    EXPECT_EQ(selectedAfter, 1);
    EXPECT_TRUE(parentsNote);
    EXPECT_FALSE(speedShownAfter);
    double speed = 0;
    InFront([&] { speed = GeomPackedToDouble(ArenaItems(button->values)[1]); });
    EXPECT_EQ(speed, 5.0);
    EXPECT_FALSE(a->flags & kGObjFlagHighlighted);
    EXPECT_NE(litA, unlitA);
    EXPECT_NE(litM, unlitM);
    ShellRunUntil([&] { return around(100) == unlitA && around(200) == unlitM; }, 3000);
    EXPECT_EQ(around(100), unlitA);
    EXPECT_EQ(around(200), unlitM);
}

// A transformed picture's plotting page offers its allowed distortion: the four classes, the
// mesh's own one chosen; another choice and OK set the mesh's tolerance.
TEST_F(PropPagesUi, ATransformedPictureChoosesItsAllowedDistortion) {
    GObj* mesh = nullptr;
    InFront([&] {
        const int32_t index = meshscene::StorePicture(
            30, 20, [](int x, int) { return x < 15 ? 0xFFE01010u : 0xFF10C010u; });
        GObj* picture = meshscene::FreePicture(30, 20, index, Mat23{2, 0, 60, 0, 2, 60});
        mesh = meshscene::Mesh(picture, meshscene::Rotation(250, 150, 0.5));
    });
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->defined, 1);
    pump(150);
    std::vector<std::u16string> items;
    int chosen = -1;
    bool shown = false;
    ASSERT_TRUE(onPage(mesh, 168, 1, [&](CPropDlg*, DVNPropPage* page) {
        auto* combo = dynamic_cast<wxComboBox*>(DlgControl(page, 1437));
        ASSERT_NE(combo, nullptr);
        shown = combo->IsShown() && DlgControl(page, 1436)->IsShown();
        for (unsigned i = 0; i < combo->GetCount(); ++i)
            items.push_back(WxToWide(combo->GetString(i)));
        chosen = combo->GetSelection();
        combo->SetSelection(1);
    }));
    EXPECT_TRUE(shown);
    EXPECT_EQ(items, (std::vector<std::u16string>{u"Nijedan", u"Neki", u"Većina", u"Svi"}));
    EXPECT_EQ(chosen, 2);
    double tolerance = -1;
    InFront([&] { tolerance = PicMeshTolerance(mesh); });
    EXPECT_EQ(tolerance, 0.25);
    EXPECT_EQ(mesh->defined, 1);
}

TEST_F(PropPagesUi, HoveringAButtonInTheLinkMenuLightsItOnItsPageAndEscapePutsAllBack) {
    CDVNAppDoc* doc = Doc();
    SketchRecord* second = addSecondPage();
    ASSERT_NE(second, nullptr);
    // Page 2 holds a hide button, the link's candidate target.
    GObj* target = nullptr;
    {
        SketchRecord* previous = nullptr;
        SketchSetCurrent(second, &previous);
        target = BtnCreate(kBtnHide, ScenePoint(120, 120), 0);
        SketchSetCurrent(previous, nullptr);
    }
    ASSERT_NE(target, nullptr);
    GObj* link = makeLink();
    ASSERT_NE(link, nullptr);
    pump(150);
    int frontWhileHovered = -1, frontAfter = -1;
    bool litWhileHovered = false, litAfter = true, isMenuButton = false;
    std::u16string title;
    ASSERT_TRUE(onPage(
        link, 187, 2,
        [&](CPropDlg*, DVNPropPage* page) {
            wxWindow* buttonMenu = DlgControl(page, 1214);
            isMenuButton = dynamic_cast<CMenuButton*>(buttonMenu) != nullptr;
            // While the button menu is open: past "(Ništa)" down to the button, then Esc.
            clickMenu(buttonMenu, [&] {
                sim.Char(WXK_DOWN);
                pump(200);
                sim.Char(WXK_DOWN);
                // The hover lights the button once the menu has taken the key: waited for, not
                // timed, so a loaded machine gives it the time it needs.
                for (int waited = 0; waited < 3000; waited += 50) {
                    litWhileHovered = (target->flags & kGObjFlagHighlighted) != 0;
                    if (litWhileHovered) break;
                    pump(50);
                }
                frontWhileHovered = DocFrontSketchIndex(doc->core.kdoc);
                sim.Char(WXK_ESCAPE);
            });
            frontAfter = DocFrontSketchIndex(doc->core.kdoc);
            litAfter = (target->flags & kGObjFlagHighlighted) != 0;
            title = WxToWide(buttonMenu->GetLabel());
        },
        10000));
    EXPECT_TRUE(isMenuButton);
    EXPECT_EQ(frontWhileHovered, 1);
    EXPECT_TRUE(litWhileHovered);
    EXPECT_EQ(frontAfter, 0);
    EXPECT_FALSE(litAfter);
    EXPECT_EQ(title, u"(Ništa)");
}

// Captions that quote a renamed object, on the user's roads: a segment's end point (m AB), an
// angle's vertex (m∠PVQ), a circle (its circumference) and a parameter in a calculation (t + 1),
// each renamed through Svojstva > Oznaka, then Undo and Redo, and through the text tool's double
// click on the label; every quoting caption shows its new text at once, as the view paints
// itself, and its pixels come back with Undo.
namespace {

constexpr int kRowRedo = 25;  // Uređivanje > Ponovite

class RenameCaptionsUi : public PropPagesUi {
  protected:
    struct Quoting {
        const char* what;
        GObj* renamed;
        GObj* caption;
        const char* newName;
        std::string before, after;  // the caption's text with the old and the new name
    };
    void SetUp() override {
        PropPagesUi::SetUp();
        InFront([&] {
            GObj* length = SceneMake(43, {s});
            GObj* p = named(ScenePoint(560, 300), u"P");
            GObj* v = named(ScenePoint(460, 300), u"V");
            GObj* q = named(ScenePoint(460, 200), u"Q");
            GObj* angle = SceneMake(48, {p, v, q});
            GObj* k =
                named(SceneMake(kRowCircle, {ScenePoint(200, 420), ScenePoint(200, 470)}), u"k");
            GObj* circumference = SceneMake(47, {k});
            GObj* t = named(calctest::MakeCaptionedCalculation("3", {}, 3), u"t");
            GObj* sum = calctest::MakeCaptionedCalculation("$0+1", {t}, 0);
            for (GObj* shown : {a, v, k}) LabelShow(shown, 1, nullptr, 1);
            cases = {{"segment end point", a, length, "R", "", ""},
                     {"angle vertex", v, angle, "W", "", ""},
                     {"circle", k, circumference, "c", "", ""},
                     {"parameter in a calculation", t, sum, "s", "", ""}};
            SketchUnionUpdateRect(nullptr);
            ViewPaintRefresh(1);
        });
        pump(300);
        for (Quoting& c : cases) {
            ASSERT_NE(c.caption, nullptr) << c.what;
            c.before = CaptionText(c.caption);
            const std::string old = LabelText(c.renamed);
            const size_t at = c.before.rfind(old, c.before.find(" = "));
            ASSERT_NE(at, std::string::npos) << c.what << ": " << c.before;
            c.after = c.before;
            c.after.replace(at, old.size(), c.newName);
        }
    }
    GObj* named(GObj* obj, const char16_t* name) {
        if (obj) LabelBuild(obj, kLabelTyped, name, 1, 0);
        return obj;
    }
    std::string LabelText(GObj* obj) {
        std::string out;
        InFront([&] {
            int length = 0;
            const char16_t* text = LabelGetText(obj, 0, &length);
            out = std::string(WxFromWide(std::u16string(text, size_t(length))).utf8_str());
        });
        return out;
    }
    static std::string CaptionText(GObj* obj) {
        return std::string(
            WxFromWide(MfsTreePlainText(reinterpret_cast<TextObject*>(obj)->tree)).utf8_str());
    }
    // The caption's pixels in the view's back buffer, as last painted.
    std::vector<COLORREF> Pixels(GObj* caption) {
        const Rect16 window = Doc()->Front()->window;
        const Rect16 box = caption->bounds;
        const plat::PixelView back = plattest::ViewOf(View()->core.port.backDC);
        std::vector<COLORREF> pixels;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x)
                pixels.push_back(plattest::RgbAt(back, x - window.left, y - window.top));
        return pixels;
    }
    // Types the new name on the label page of the sheet that opens and confirms it.
    void renameOnSheet(const char* name, bool* done) {
        whileOpen([this, name, done] {
            CPropDlg* d = ShownPropSheet();
            ASSERT_NE(d, nullptr);
            DVNPropPage* page = PropSheetShowPage(d, 169);
            ASSERT_NE(page, nullptr);
            auto* edit = dynamic_cast<wxTextCtrl*>(DlgControl(page, 1064));
            ASSERT_NE(edit, nullptr);
            click(edit);
            edit->SelectAll();
            sim.Text(name);
            pump(200);
            click(DlgControl(d, 1));
            *done = true;
        });
    }
    // Every caption shows the text its case asks for, old (renamed false) or new; the caption of
    // the case changed shows it on the screen within a second.
    void expectCaptions(size_t renamedUpTo, const char* step) {
        for (size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(CaptionText(cases[i].caption),
                      i < renamedUpTo ? cases[i].after : cases[i].before)
                << cases[i].what << " after " << step;
    }
    std::vector<Quoting> cases;
};

}  // namespace

TEST_F(RenameCaptionsUi, PropertiesUndoAndRedoRebuildEveryQuotingCaption) {
    for (size_t i = 0; i < cases.size(); ++i) {
        const Quoting& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::vector<COLORREF> before = Pixels(c.caption);
        ASSERT_TRUE(onPage(c.renamed, 169, 1, [&](CPropDlg*, DVNPropPage* page) {
            auto* edit = dynamic_cast<wxTextCtrl*>(DlgControl(page, 1064));
            ASSERT_NE(edit, nullptr);
            click(edit);
            edit->SelectAll();
            sim.Text(c.newName);
            pump(200);
        }));
        EXPECT_EQ(LabelText(c.renamed), c.newName);
        expectCaptions(i + 1, "the sheet");
        EXPECT_TRUE(ShellRunUntil([&] { return Pixels(c.caption) != before; }, 1500))
            << "the new text on the screen";
        const std::vector<COLORREF> renamed = Pixels(c.caption);
        View()->canvas->SetFocus();
        sim.Char('z', wxMOD_CONTROL);
        ASSERT_TRUE(ShellRunUntil([&] { return LabelText(c.renamed) != c.newName; }, 2000));
        expectCaptions(i, "undo");
        EXPECT_TRUE(ShellRunUntil([&] { return Pixels(c.caption) == before; }, 1500))
            << "the old text back on the screen";
        // Redo from the menu bar.
        ASSERT_TRUE(ChooseMenuRow(kRowRedo));
        ASSERT_TRUE(ShellRunUntil([&] { return LabelText(c.renamed) == c.newName; }, 2000));
        expectCaptions(i + 1, "redo");
        EXPECT_TRUE(ShellRunUntil([&] { return Pixels(c.caption) == renamed; }, 1500))
            << "the new text again";
    }
}

// The text tool's double click on a label opens its object's sheet. A parameter has no label of
// its own: the text tool edits its value in place, and it is renamed through Svojstva only.
TEST_F(RenameCaptionsUi, TheTextToolsDoubleClickOnALabelRenamesThroughTheSheet) {
    PaletteRunCommand(kPaletteCommandBase + kToolText);
    pump(150);
    for (size_t i = 0; i + 1 < cases.size(); ++i) {
        const Quoting& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::vector<COLORREF> before = Pixels(c.caption);
        Rect16 box{};
        InFront([&] { ASSERT_TRUE(LabelGetRect(c.renamed, &box)); });
        const Rect16 window = Doc()->Front()->window;
        const wxPoint at((box.left + box.right) / 2 - window.left,
                         (box.top + box.bottom) / 2 - window.top);
        bool done = false;
        renameOnSheet(c.newName, &done);
        sim.MouseMove(View()->canvas->ClientToScreen(at));
        pump(100);
        sim.MouseDblClick();
        ASSERT_TRUE(ShellRunUntil([&] { return done && !ShownPropSheet(); }, 8000));
        EXPECT_EQ(LabelText(c.renamed), c.newName);
        expectCaptions(i + 1, "the text tool");
        EXPECT_TRUE(ShellRunUntil([&] { return Pixels(c.caption) != before; }, 1500))
            << "the new text on the screen";
    }
    PaletteRunCommand(kPaletteCommandBase + kToolTranslateArrow);
    pump(100);
}

// --- Parts of the dialogs: the object page's description and menus, every page reached by its
// tab, the colour strips and their end labels, the online library row ---

namespace {

// How many pixels of a window, as the screen shows it, differ from its most common colour.
int ScreenInk(wxWindow* w) {
    const wxImage image = ShellWindowCapture(w);
    std::map<uint32_t, int> counts;
    const unsigned char* rgb = image.GetData();
    const int n = image.GetWidth() * image.GetHeight();
    for (int i = 0; i < n; ++i)
        ++counts[uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2]];
    int most = 0;
    for (const auto& [colour, count] : counts) most = std::max(most, count);
    return n - most;
}

std::u16string DialogIntText(int v) {
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

// The loaded value of a descriptor as its control on page shows it, compared with the record: a
// text saying what differs, empty when they agree; "skip" for a descriptor without a shown control
// or of a kind not compared here.
std::string ControlShowsValue(DVNPropPage* page, const FieldDescriptor& f, int id) {
    DlgControls* c = page->Controls();
    wxWindow* control = DlgControl(page, id);
    if (!control || !control->IsShown() || c->ClassOf(id) == DlgClass::kNone) return "skip";
    switch (f.kind) {
        case kFieldRadio:
            return c->CheckState(id + f.value.i) == 1 ? "" : "radio not checked";
        case kFieldCheck:
            if (c->ClassOf(id) != DlgClass::kCheck) return "skip";
            return c->CheckState(id) == (f.value.i ? f.value.i : 0) ? "" : "check differs";
        case kFieldReal: {
            if (c->ClassOf(id) != DlgClass::kSmartEdit) return "skip";
            double shown = 0;
            if (!c->SmartGetValue(id, &shown, nullptr)) return "edit does not read";
            return std::fabs(shown - f.value.d) <= 1e-6 * std::max(1.0, std::fabs(f.value.d))
                       ? ""
                       : "real differs";
        }
        case kFieldList:
        case kFieldList2:
            // A menu button shows its chosen text as its caption.
            if (auto* menu = dynamic_cast<CMenuButton*>(control)) {
                if (f.value.i < 0 || size_t(f.value.i) >= menu->Items().size()) return "skip";
                return WxToWide(menu->GetLabel()) == menu->Items()[size_t(f.value.i)]
                           ? ""
                           : "menu caption differs: " +
                                 WxFromWide(menu->Items()[size_t(f.value.i)]).utf8_string() +
                                 " / " + menu->GetLabel().utf8_string();
            }
            if (c->ClassOf(id) != DlgClass::kList && c->ClassOf(id) != DlgClass::kCombo)
                return "skip";
            return c->Selection(id) == f.value.i ? "" : "selection differs";
        case kFieldInteger:
            if (c->ClassOf(id) == DlgClass::kSlider)
                return c->SliderPosition(id) == f.value.i ? "" : "slider differs";
            if (c->ClassOf(id) == DlgClass::kEdit)
                return c->Text(id) == DialogIntText(f.value.i) ? "" : "number differs";
            return "skip";
        case kFieldBuffer: {
            const auto* text = static_cast<const char16_t*>(f.value.p);
            return text && c->Text(id) == text ? "" : "text differs";
        }
        default:
            return "skip";
    }
}

}  // namespace

class DialogPartsUi : public PropPagesUi {
  protected:
    // The description's plain text and its ink on screen, read on obj's object page.
    void readDescription(GObj* obj, std::u16string* shown, std::u16string* kernel, int* ink) {
        ASSERT_TRUE(onPage(obj, 167, 2, [&](CPropDlg*, DVNPropPage* page) {
            auto* description = dynamic_cast<CMFSGObjWnd*>(DlgControl(page, 1071));
            ASSERT_NE(description, nullptr);
            pump(150);
            *shown = WxToWide(description->GetLabel());
            const auto* text = static_cast<const char16_t*>(page->Record()[7].value.p);
            *kernel = text ? text : u"";
            *ink = ScreenInk(description);
        }));
    }
};

TEST_F(DialogPartsUi, TheDescriptionShowsTheKernelsTextForEveryKindOfObject) {
    GObj* parameter = nullptr;
    GObj* button = nullptr;
    InFront([&] {
        parameter = calctest::MakeParameter(2);
        if (parameter) GObjRecompute(parameter, nullptr, 1);
        button = BtnCreate(kBtnAnimate, a, 0);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_TRUE(parameter && button);
    const struct {
        const char* what;
        GObj* obj;
    } rows[] = {{"free point", a},
                {"midpoint", m},
                {"segment", s},
                {"parameter", parameter},
                {"animation button", button}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::u16string shown, kernel;
        int ink = 0;
        readDescription(row.obj, &shown, &kernel, &ink);
        // The field shows the kernel's sentence in its formatted form: the subject as the kernel
        // names it, and a decorated parent (the segment's bar over AB) without its genus word.
        ASSERT_FALSE(kernel.empty());
        const size_t verb = kernel.find(u" je ");
        ASSERT_NE(verb, std::u16string::npos);
        ASSERT_FALSE(shown.empty());
        // An index shows as a subscript (t[1] in the plain text).
        std::erase(shown, u'[');
        std::erase(shown, u']');
        EXPECT_EQ(shown.substr(0, verb + 4), kernel.substr(0, verb + 4));
        EXPECT_EQ(shown.back(), kernel.back());
        EXPECT_GT(ink, 40) << "the description is drawn";
    }
}

TEST_F(DialogPartsUi, AParentLinkInTheDescriptionMovesTheSheet) {
    GObj* after = nullptr;
    bool linkFound = false;
    whileOpen([&] {
        CPropDlg* d = ShownPropSheet();
        ASSERT_NE(d, nullptr);
        auto* description = dynamic_cast<CMFSGObjWnd*>(DlgControl(d->Page(0), 1071));
        ASSERT_NE(description, nullptr);
        pump(150);
        // The point of the field over a link to the segment, the midpoint's parent.
        wxPoint at(-1, -1);
        const wxSize size = description->GetClientSize();
        for (int y = 2; y < size.y && at.x < 0; y += 2) {
            for (int x = 2; x < size.x && at.x < 0; x += 2) {
                const RichTextLink* link = description->LinkAt(wxPoint(x, y));
                if (link && ObjRefIsLive(link->target) && ObjRefDeref(link->target) == s)
                    at = wxPoint(x, y);
            }
        }
        linkFound = at.x >= 0;
        if (linkFound) {
            click(description, at);
            ShellRunUntil([&] { return d->Object() == s; }, 3000);
        }
        after = d->Object();
        click(DlgControl(d, 2));
    });
    chooseProperties(m);
    ASSERT_TRUE(ShellRunUntil([&] { return after != nullptr && !ShownPropSheet(); }, 10000));
    EXPECT_TRUE(linkFound) << "the midpoint's description links its segment";
    EXPECT_EQ(after, s);
}

TEST_F(DialogPartsUi, TheChildrenMenuIsAMenuButtonThatLightsItsObjects) {
    bool menuButtons = false, highlighted = false;
    GObj* after = nullptr;
    whileOpen([&] {
        CPropDlg* d = ShownPropSheet();
        ASSERT_NE(d, nullptr);
        menuButtons = dynamic_cast<CMenuButton*>(DlgControl(d->Page(0), 1015)) &&
                      dynamic_cast<CMenuButton*>(DlgControl(d->Page(0), 1016));
        clickMenu(DlgControl(d->Page(0), 1016), [&] {
            sim.Char(WXK_DOWN);
            pump(250);
            highlighted = (m->flags & kGObjFlagHighlighted) != 0;
            sim.Char(WXK_RETURN);
        });
        after = d->Object();
        click(DlgControl(d, 2));
    });
    chooseProperties(s);
    ASSERT_TRUE(ShellRunUntil([&] { return after != nullptr && !ShownPropSheet(); }, 10000));
    EXPECT_TRUE(menuButtons);
    EXPECT_TRUE(highlighted) << "the highlighted child is lit in the sketch";
    EXPECT_EQ(after, m);
    EXPECT_EQ(m->flags & kGObjFlagHighlighted, 0) << "nothing stays lit once the menu closed";
}

TEST_F(DialogPartsUi, TheAngleParametersValuePageByItsTabShowsDegrees) {
    GObj* parameter = nullptr;
    InFront([&] {
        Doc()->Front()->settings.angleUnit = 1;
        parameter = calctest::MakeParameter(30, 1, kCalcGenusAngleParam);
        if (parameter) GObjRecompute(parameter, nullptr, 1);
    });
    ASSERT_NE(parameter, nullptr);
    std::u16string unit;
    ASSERT_TRUE(onPage(parameter, 170, 2, [&](CPropDlg*, DVNPropPage* page) {
        unit = WxToWide(DlgControl(page, 1289)->GetLabel());
    }));
    EXPECT_EQ(unit, u"stupnjevi");
}

// Every kind of page, reached by its tab, shows what its slot loaded.
TEST_F(DialogPartsUi, EveryPageKindReachedByItsTabShowsItsLoadedValues) {
    GObj* hide = nullptr;
    GObj* move = nullptr;
    GObj* present = nullptr;
    GObj* animate = nullptr;
    GObj* link = nullptr;
    GObj* distance = nullptr;
    GObj* plot = nullptr;
    GObj* parameter = nullptr;
    GObj* image = nullptr;
    GObj* mark = nullptr;
    GObj* polygon = nullptr;
    GObj* axis = nullptr;
    GObj* function = nullptr;
    InFront([&] {
        CoordSystemCommand(0);
        hide = BtnCreate(kBtnHide, a, 0);
        move = BtnCreate(kBtnMove, nullptr, 0);
        present = hide ? BtnCreate(kBtnPresentation, hide, 0) : nullptr;
        animate = BtnCreate(kBtnAnimate, b, 0);
        link = BtnCreate(kBtnWebLink, nullptr, 0);
        distance = SceneMake(44, {a, b});
        GObj* system = plottest::MakeSystem(300, 200, 40, 40);
        plot = plottest::MakePlot({calctest::MakeFunction("x", {}, 2)}, system, 0, 5, 50);
        // A function defined by a drawing: the drawing (a point stands for it) and the system.
        ArenaList parents = 0, values = 0;
        if (GObjListAppend(&parents, ScenePoint(40, 40)) && GObjListAppend(&parents, system) &&
            ArenaAppend(&values, 0u) == 1) {
            uint16_t status = 0;
            function = GObjCreate(kRowDataFunction, 0, parents, nullptr, values, 1, 0, &status);
            if (function) GObjRecompute(function, nullptr, 0);
        }
        parameter = calctest::MakeParameter(3);
        if (parameter) GObjRecompute(parameter, nullptr, 1);
        MidpointIteration(a, m, &image);
        mark = SceneMake(120, {s});
        polygon = SceneMake(8, {a, b, ScenePoint(200, 300)});
        for (GObj* o = Doc()->Front()->firstObject; o; o = o->listNext)
            if (o->objClass == kClassAxis && reinterpret_cast<AxisObject*>(o)->horizontal) axis = o;
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    // The table of a distance, made through its menu row as a user makes it.
    InFront([&] {
        SelClearSelection();
        SelAddObject(distance);
    });
    ASSERT_TRUE(ChooseMenuRow(123));  // "Tabeliranje"
    pump(300);
    GObj* table = nullptr;
    for (GObj* o = Doc()->Front()->firstObject; o; o = o->listNext)
        if (GObjIsListed(o) && o->constraint == kRowValueTable) table = o;
    const struct {
        const char* page;
        GObj* obj;
        std::vector<int> templates;  // the page's template (one of them, by the object)
    } rows[] = {
        {"hide/show", hide, {182}},
        {"move", move, {184, 186}},
        {"presentation", present, {252}},
        {"animation", animate, {183}},
        {"link", link, {187}},
        {"value", distance, {170}},
        {"plotting", plot, {168, 181, 283}},
        {"parameter", parameter, {245}},
        {"iteration", image, {240}},
        {"label", a, {169}},
        {"marks", mark, {293, 302}},
        {"opacity", polygon, {285}},
        {"table", table, {261}},
        {"axis", axis, {282}},
        {"function", function, {304}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        ASSERT_NE(row.obj, nullptr);
        bool reached = false;
        int compared = 0;
        std::vector<std::string> differences, skipped;
        bool done = false;
        whileOpen([&] {
            CPropDlg* d = ShownPropSheet();
            ASSERT_NE(d, nullptr);
            int templ = -1;
            for (int t : row.templates)
                if (PropSheetPageOf(d, t) >= 0) templ = t;
            DVNPropPage* page = templ >= 0 ? PropSheetShowPage(d, templ) : nullptr;
            if (!page) {
                for (size_t i = 0; i < d->Book()->GetPageCount(); ++i)
                    differences.push_back("page " + std::to_string(d->Page(i)->TemplateId()));
                click(DlgControl(d, 2));
                done = true;
                return;
            }
            reached = d->ActivePage() == page;
            const int count = int(PropSlotTable[page->Slot()].count);
            for (int i = 0; i < count; ++i) {
                const int id = PropControlId(page->Slot(), i);
                const FieldDescriptor& f = page->Record()[i];
                if (!id) continue;
                const std::string why = ControlShowsValue(page, f, id);
                if (why == "skip") {
                    skipped.push_back(std::to_string(id) + "/" + std::to_string(f.kind));
                    continue;
                }
                ++compared;
                if (!why.empty()) differences.push_back(std::to_string(id) + ": " + why);
            }
            click(DlgControl(d, 2));
            done = true;
        });
        chooseProperties(row.obj);
        ASSERT_TRUE(ShellRunUntil([&] { return done && !ShownPropSheet(); }, 8000));
        EXPECT_TRUE(reached);
        std::string skippedText;
        for (const std::string& k : skipped) skippedText += k + " ";
        EXPECT_GT(compared, 0) << "a loaded value was read; skipped: " << skippedText;
        EXPECT_TRUE(differences.empty()) << differences.front();
    }
}

// The colour-by-parameter dialog: its end labels take font 1 at 12 points, and its strips mark
// the domain's 0 and 1 with black columns.
TEST_F(DialogPartsUi, TheColourStripsMarkTheDomainAndTheEndLabelsTakeFontOne) {
    GObj* parameter = nullptr;
    InFront([&] {
        parameter = calctest::MakeParameter(3);
        if (parameter) GObjRecompute(parameter, nullptr, 1);
        SelClearSelection();
        SelAddObject(parameter);
        SelAddObject(a);
    });
    ASSERT_NE(parameter, nullptr);
    std::vector<wxFont> fonts;
    std::vector<uint32_t> marks, between;
    int width = 0;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        for (int id : {1219, 1220, 1221, 1222, 1225, 1226})
            fonts.push_back(DlgControl(d, id)->GetFont());
        for (int id : {1218, 1217, 1216}) {
            auto* strip = dynamic_cast<ImagePane*>(DlgControl(d, id));
            ASSERT_NE(strip, nullptr);
            const wxSize size = strip->GetClientSize();
            width = size.x;
            // Values from -0.9 at column 1 rising by 2.8 / (w - 2): 0 and 1 at these columns.
            const double step = 2.8 / (size.x - 2);
            const int zero = int(std::lround(1 + 0.9 / step));
            const int one = int(std::lround(1 + 1.9 / step));
            marks.push_back(strip->Pixel(zero, size.y / 2));
            marks.push_back(strip->Pixel(one, size.y / 2));
            between.push_back(strip->Pixel((zero + one) / 2, size.y / 2));
        }
        d->EndModal(wxID_CANCEL);
    });
    MenuFlushUpdates();
    int item = -1;
    for (int i = 0; i < kMenuItemCap && item < 0; ++i) {
        const MenuItem* it = MenuItemAt(i);
        if (it && it->execute == 47) item = i;  // the colour-by-parameter command
    }
    ASSERT_GE(item, 0);
    wxCommandEvent event(wxEVT_MENU, CommandIdToToolkit(kCmdKernelFirst + item));
    event.SetEventObject(app_->MainFrame());
    app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
    pump(300);
    ASSERT_EQ(fonts.size(), 6u);
    const wxString face = WxFromWide(FontEntryAt(1)->face);
    for (const wxFont& f : fonts) {
        EXPECT_EQ(f.GetPointSize(), 12);
        EXPECT_EQ(f.GetFaceName(), face);
    }
    EXPECT_GT(width, 20);
    for (uint32_t p : marks) EXPECT_EQ(p, 0u) << "the columns of 0 and 1 are black";
    for (uint32_t p : between) EXPECT_NE(p, 0u) << "between them the strip is coloured";
}

// "Knjižnica skica na internetu..." asks for the library's id, hands the address with it to the
// desktop's opener and offers the id again next time.
TEST_F(DialogPartsUi, TheOnlineLibraryRowOpensItsAddressAndRemembersTheId) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::path(plattest::TestOutputDir()) / ("library_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    const fs::path record = dir / "argv.txt";
    std::ofstream(dir / "bin" / "xdg-open")
        << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '" << record.string() << "'\n";
    fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all, fs::perm_options::add);
    const char* path = getenv("PATH");
    const std::string oldPath = path ? path : "";
    setenv("PATH", ((dir / "bin").string() + ":" + oldPath).c_str(), 1);

    std::string title, prefilled = "(not shown)";
    bool okBefore = true;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        title = d->GetTitle().utf8_string();
        okBefore = DlgControl(d, 1)->IsEnabled();
        DialogRetype(sim, DlgControl(d, 1442), "12345");
        DialogClick(sim, DlgControl(d, 1), false);
    });
    ASSERT_TRUE(ChooseMenuRow(17));
    const bool opened = ShellRunUntil([&] { return fs::exists(record); }, 5000);
    std::string handed;
    if (opened) {
        ShellRunUntil([&] { return fs::file_size(record) > 0; }, 2000);
        std::ifstream(record) >> handed;
    }
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        prefilled = static_cast<wxTextCtrl*>(DlgControl(d, 1442))->GetValue().utf8_string();
        d->EndModal(wxID_CANCEL);
    });
    ASSERT_TRUE(ChooseMenuRow(17));
    pump(200);
    setenv("PATH", oldPath.c_str(), 1);
    fs::remove_all(dir);

    char16_t templ[256] = {};
    ASSERT_TRUE(StrGroupLoadW(3, 69, templ, 256));
    char16_t expected[512] = {};
    const PlaceholderArg arg = PlaceholderArg::Wide(u"12345");
    TextExpandPlaceholders(expected, &arg, templ, 1, 512);
    EXPECT_EQ(title, "Mrežna knjižnica dokumenata");
    EXPECT_FALSE(okBefore) << "nothing typed yet";
    EXPECT_TRUE(opened) << "the opener was started";
    EXPECT_EQ(handed, WxFromWide(expected).utf8_string());
    EXPECT_EQ(prefilled, "12345");
}

// Parts of the dialogs that show pictures or lines the layout must leave room for, in the real
// windows: the calculator's hint shows its fifth line, the font dialog's colour pop-up button
// shows its arrow and the colour menus (its pop-up and Zaslon > Boja) show a swatch per colour,
// and the script view's text size buttons show the calculator's "+" and "-" pictures.

namespace {

bool dark(const wxImage& image, int x, int y) {
    return image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 3 * 100;
}

// Dark pixels of an image's rows from top up to bottom (exclusive).
int darkInRows(const wxImage& image, int top, int bottom) {
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, image.GetHeight()); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) n += dark(image, x, y);
    return n;
}

// The screen pixels of a GTK widget's allocation as the display shows them now.
wxImage widgetCapture(GtkWidget* widget) {
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    if (!gtk_widget_get_has_window(widget)) x += a.x, y += a.y;
    return ShellScreenCapture(wxRect(x, y, a.width, a.height));
}

// The picture of a menu item, or null.
GtkWidget* itemPicture(GtkWidget* item) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* image = GTK_IS_IMAGE_MENU_ITEM(item)
                           ? gtk_image_menu_item_get_image(GTK_IMAGE_MENU_ITEM(item))
                           : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    return image;
}

// The shown pop-up menu whose first item carries a picture (a colour menu), or null.
GtkWidget* shownColourMenu() {
    return ShownMenuWhere([](GtkWidget* menu) {
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        const bool picture = items && itemPicture(GTK_WIDGET(items->data));
        g_list_free(items);
        return picture;
    });
}

// Checks that the shown colour menu's first 16 items show their swatches: each item's picture is
// on screen and its middle is the item's colour.
void expectSwatches(const char* where) {
    GtkWidget* menu = shownColourMenu();
    ASSERT_NE(menu, nullptr) << where;
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    int k = 0;
    for (GList* i = items; i && k < 16; i = i->next, ++k) {
        GtkWidget* image = itemPicture(GTK_WIDGET(i->data));
        EXPECT_NE(image, nullptr) << where << ": colour " << k;
        const bool shown = image && gtk_widget_get_mapped(image);
        EXPECT_TRUE(shown) << where << ": colour " << k << " shows no swatch";
        if (!shown) continue;
        const wxImage pixels = widgetCapture(image);
        const uint32_t c = ColorCustom[size_t(k)];
        const int x = pixels.GetWidth() / 2, y = pixels.GetHeight() / 2;
        EXPECT_EQ(pixels.GetRed(x, y), int(c & 0xFF)) << where << ": colour " << k;
        EXPECT_EQ(pixels.GetGreen(x, y), int((c >> 8) & 0xFF)) << where << ": colour " << k;
        EXPECT_EQ(pixels.GetBlue(x, y), int((c >> 16) & 0xFF)) << where << ": colour " << k;
    }
    g_list_free(items);
    EXPECT_EQ(k, 16) << where;
}

// A script of one text row for the script view, so that its row controls show.
int oneRowInfo(int row, ScriptRow* out) {
    if (row != 1) return 0;
    *out = ScriptRow{nullptr, -1, 0, kScriptRowText};
    return 1;
}
MfsNode* noMarkup(int) {
    return nullptr;
}
int noGiven(int, int* can) {
    if (can) *can = 0;
    return -1;
}
int noMove(int, int, int*) {
    return 0;
}
int noHighlight(GObj*) {
    return 0;
}
void noStep(GObj*) {}
void noRun(int) {}
void noEnd(int, int, int) {}
int noStatus(char16_t* text, int* flag) {
    *flag = 1;
    text[0] = 0;
    return 0;
}
void noEdit() {}
int noPlayback() {
    return -1;
}
int givensState() {
    return kScriptGivens;
}
const ScriptViewModel kOneRow = {oneRowInfo, noMarkup, noGiven,  noMove, noHighlight, noStep,
                                 noRun,      noEnd,    noStatus, noEdit, noPlayback,  givensState};

}  // namespace

TEST_F(DialogPartsUi, LayoutCalculatorHintInksItsFifthLine) {
    wxUIActionSimulator sim;
    std::u16string hint;
    int fifthLine = -1, above = -1, lines = 0, room = 0;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    calctest::KeyDef def("");
    ASSERT_TRUE(CalcEdBegin(def.get(), 0, nullptr, 1));
    WhileReady([] { return CCalcDialog::Current() && CCalcDialog::Current()->IsShown(); },
               [&] {
                   CCalcDialog* d = CCalcDialog::Current();
                   auto* text = dynamic_cast<wxStaticText*>(DlgControl(d, 1363));
                   ShellRunUntil([&] { return text && text->IsShownOnScreen(); }, 3000);
                   if (text && text->IsShown()) {
                       DialogPump(300);
                       hint = WxToWide(text->GetLabel());
                       const int line = text->GetTextExtent("Ag").y;
                       const wxImage shown = ScreenCapture(text);
                       // Five lines, the first empty: the last one is "klikom na njih u
                       // sketchu." at the bottom of the five.
                       fifthLine = darkInRows(shown, 4 * line, 5 * line);
                       above = darkInRows(shown, 0, line);
                       PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(text->GetHandle()));
                       lines = pango_layout_get_line_count(layout);
                       room = shown.GetHeight() / line;
                   }
                   DialogClick(sim, DlgControl(d, 2), false);
               });
    UiRunCalculator(40, 41);
    CalcEdResetForTests();
    SketchSetCurrent(previous, nullptr);
    char16_t want[512] = {};
    ResLoadString(36904, want, 512);
    EXPECT_EQ(hint, want);
    EXPECT_EQ(lines, 5);
    EXPECT_GE(room, 5);
    EXPECT_EQ(above, 0);       // the first line is empty
    EXPECT_GT(fifthLine, 30);  // "klikom na njih u sketchu."
}

TEST_F(DialogPartsUi, LayoutColourArrowShowsAndItsItemsShowSwatches) {
    wxUIActionSimulator sim;
    int arrow = -1;
    bool popped = false;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        wxWindow* button = DlgControl(d, 1248);
        ASSERT_NE(button, nullptr);
        DialogPump(300);
        // The theme's arrow: dark ink in the middle of the button.
        const wxImage shown = ScreenCapture(button);
        const int h = shown.GetHeight();
        arrow = darkInRows(shown, h / 4, h - h / 4);
        // Its pop-up: the colour menu with a swatch per colour.
        LoopSteps steps(100, [&] {
            if (!shownColourMenu()) return true;
            DialogPump(200);
            expectSwatches("the font dialog's colour pop-up");
            popped = true;
            CloseShownMenus();
            return false;
        });
        DialogClick(sim, button, false);
        ShellRunUntil([&] { return popped && !shownColourMenu(); }, 5000);
        CloseShownMenus();
        DialogClick(sim, DlgControl(d, 2), false);
    });
    InFront([] { CmdTextStyle(1); });
    EXPECT_GT(arrow, 5);
    EXPECT_TRUE(popped);

    // The same swatches in Zaslon > Boja of the menu bar.
    auto* frame = dynamic_cast<wxFrame*>(app_->MainFrame());
    ASSERT_NE(frame, nullptr);
    const wxPoint title = MenuBarTitleCentre(frame, "Zaslon");
    ASSERT_GE(title.x, 0);
    sim.MouseMove(title);
    sim.MouseClick();
    const bool opened = ShellRunUntil([] { return ShownMenuItem("Boja") != nullptr; }, 3000);
    EXPECT_TRUE(opened);
    if (opened) {
        sim.MouseMove(ShownMenuItemCentre("Boja"));
        EXPECT_TRUE(ShellRunUntil([] { return ShownMenuItemSelected("Boja"); }, 3000));
        EXPECT_TRUE(ShellRunUntil([] { return shownColourMenu() != nullptr; }, 3000));
        DialogPump(300);
        expectSwatches("Zaslon > Boja");
    }
    CloseShownMenus();
    ShellRunUntil([] { return ShownMenuItem("Boja") == nullptr; }, 3000);
}

TEST_F(DialogPartsUi, LayoutScriptSizeButtonsShowTheCalculatorPictures) {
    const ScriptViewModel* previous = ScriptViewModelInstall(&kOneRow);
    auto* frame = dynamic_cast<CMainFrame*>(app_->MainFrame());
    ASSERT_NE(frame, nullptr);
    CScriptView* bar = frame->ScriptBar();
    ASSERT_NE(bar, nullptr);
    ScriptViewUpdate(1, u"");
    ScriptViewShow(1);
    ASSERT_TRUE(ShellRunUntil([&] { return bar->IsShownOnScreen(); }, 3000));
    Settle(300);
    const struct {
        int id, picture;
        const char* name;
    } buttons[] = {{1430, 1093, "+"}, {1431, 1094, "-"}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        wxWindow* button = DlgControl(bar, b.id);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->IsShownOnScreen());
        // The text stays the button's name for assistive tools.
        AtkObject* a = gtk_widget_get_accessible(button->GetHandle());
        ASSERT_NE(a, nullptr);
        EXPECT_STREQ(atk_object_get_name(a), b.name);
        // The picture in the middle of the button: its dark pixels dark, its light ones light.
        CalcKeyPicture picture;
        ASSERT_EQ(CalcKeyPictureLoad(b.picture, &picture), 1);
        const wxImage shown = ScreenCapture(button);
        int best = -1;
        // The image may sit a pixel off the exact middle: the best match around it.
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const int x0 = (shown.GetWidth() - kCalcKeyPictureSide) / 2 + dx;
                const int y0 = (shown.GetHeight() - kCalcKeyPictureSide) / 2 + dy;
                int same = 0;
                for (int y = 0; y < kCalcKeyPictureSide; ++y)
                    for (int x = 0; x < kCalcKeyPictureSide; ++x)
                        same +=
                            dark(shown, x0 + x, y0 + y) == (CalcKeyPictureDark(picture, x, y) != 0);
                best = std::max(best, same);
            }
        }
        EXPECT_EQ(best, kCalcKeyPictureSide * kCalcKeyPictureSide);
    }
    bar->ShowBar(false);
    ScriptViewModelInstall(previous);
}

// ---- PropSheetCancelNames: the names a sheet makes for its pages go with its Cancel

// A segment between two points without names: the sheet names them for its description.
class PropSheetCancelNames : public PropSheetUi {
  protected:
    void SetUp() override {
        StartShell();
        if (HasFatalFailure()) return;
        InFront([&] {
            p = ScenePoint(100, 150);
            q = ScenePoint(300, 150);
            segment = SceneMake(kRowSegment, {p, q});
            SketchUnionUpdateRect(nullptr);
            ViewPaintRefresh(1);
        });
        ASSERT_TRUE(p && q && segment);
        DialogPump(200);
    }
    // The title and the kernel's description of the object the shown sheet edits.
    static void read(CPropDlg* d, std::u16string* title, std::u16string* description) {
        *title = WxToWide(d->GetTitle());
        const auto* text = static_cast<const char16_t*>(d->Page(0)->Record()[7].value.p);
        *description = text ? text : u"";
    }
    // The parents menu of the shown sheet: its title, a separator, then the two points; the second
    // chosen.
    void chooseSecondParent(CPropDlg* d) {
        clickMenu(DlgControl(d->Page(0), 1015), [this] {
            sim.Char(WXK_DOWN);
            DialogPump(150);
            sim.Char(WXK_DOWN);
            DialogPump(150);
            sim.Char(WXK_RETURN);
        });
    }
    // The label's level and text as the object holds them.
    static std::pair<int, std::u16string> name(GObj* obj) {
        int length = 0;
        const char16_t* text = LabelRecordText(&obj->label, &length);
        return {obj->label.level, std::u16string(text, size_t(length))};
    }
    GObj* p = nullptr;
    GObj* q = nullptr;
    GObj* segment = nullptr;
};

TEST_F(PropSheetCancelNames, CancelOnAParentsSheetTakesItsNamesBack) {
    const auto pName = name(p), qName = name(q);
    const auto undoTop = Doc()->Front()->undoTop;
    std::u16string firstTitle, firstText, againTitle, againText;
    GObj* moved = nullptr;
    whileOpen([&] {
        CPropDlg* d = ShownPropSheet();
        ASSERT_NE(d, nullptr);
        read(d, &firstTitle, &firstText);
        chooseSecondParent(d);
        moved = d->Object();
        click(DlgControl(d, 2));
    });
    chooseProperties(segment);
    ASSERT_TRUE(ShellRunUntil([&] { return moved != nullptr && !ShownPropSheet(); }, 10000));
    EXPECT_EQ(moved, q);
    EXPECT_EQ(name(p), pName) << "no name outlives the sheet";
    EXPECT_EQ(name(q), qName) << "no name outlives the sheet";
    EXPECT_EQ(Doc()->Front()->undoTop, undoTop);
    // The segment's sheet again reads as it read the first time.
    whileOpen([&] {
        CPropDlg* d = ShownPropSheet();
        ASSERT_NE(d, nullptr);
        read(d, &againTitle, &againText);
        click(DlgControl(d, 2));
    });
    chooseProperties(segment);
    ASSERT_TRUE(ShellRunUntil([&] { return !againTitle.empty() && !ShownPropSheet(); }, 10000));
    EXPECT_EQ(firstTitle, u"Svojstva dužine AB");
    EXPECT_NE(firstText.find(u"A i B"), std::u16string::npos)
        << WxFromWide(firstText.c_str()).utf8_string();
    EXPECT_EQ(againTitle, firstTitle);
    EXPECT_EQ(againText, firstText);
}

// The names made for the segment's sheet hold on the sheet of the parent it moves to: the second
// point, B on the segment's page, is B on its own page and in the status line too.
TEST_F(PropSheetCancelNames, AParentsSheetNamesThePointAsTheSegmentsSheetDid) {
    const auto pName = name(p), qName = name(q);
    std::u16string segmentTitle, segmentText, pointTitle, pointText;
    std::string status;
    GObj* moved = nullptr;
    whileOpen([&] {
        CPropDlg* d = ShownPropSheet();
        ASSERT_NE(d, nullptr);
        read(d, &segmentTitle, &segmentText);
        chooseSecondParent(d);
        moved = d->Object();
        read(d, &pointTitle, &pointText);
        const auto line = [this] {
            wxStatusBar* bar = app_->MainFrame()->GetStatusBar();
            return bar ? bar->GetStatusText(0).utf8_string() : std::string();
        };
        ShellRunUntil([&] { return line().find("Odabrano") != std::string::npos; }, 3000);
        status = line();
        click(DlgControl(d, 2));
    });
    chooseProperties(segment);
    ASSERT_TRUE(ShellRunUntil([&] { return moved != nullptr && !ShownPropSheet(); }, 10000));
    EXPECT_EQ(moved, q);
    EXPECT_EQ(segmentTitle, u"Svojstva dužine AB");
    EXPECT_NE(segmentText.find(u"A i B"), std::u16string::npos)
        << WxFromWide(segmentText.c_str()).utf8_string();
    EXPECT_EQ(pointTitle, u"Svojstva točke B");
    EXPECT_EQ(pointText.rfind(u"Točka B je ", 0), 0u)
        << WxFromWide(pointText.c_str()).utf8_string();
    EXPECT_EQ(status, "Odabrano: točka B");
    // Cancel: the names go with the sheet.
    EXPECT_EQ(name(p), pName);
    EXPECT_EQ(name(q), qName);
}

// The plot dialogs in the real window: Graph's Plot Points row opens its dialog, typed coordinates
// plot points one after another, a click on a value in the view fills the focused field, Plot
// Value plots a measurement on the x axis, Plot Parametric Curve takes its two functions by clicks,
// a long expression widens the dialog up to 800 pixels, and Plot Data plots the columns of a
// table chosen from its buttons' pop-ups. Real dialogs, synthetic input.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/calcdlg.h"
#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/keyroute.h"
#include "app/mfsctrls.h"
#include "app/shellapp.h"
#include "calc/calcedit.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/coordsys.h"
#include "calc/graph.h"
#include "calc/table.h"
#include "dialogs/dlglayout.h"
#include "dialogs/plotdlg.h"
#include "docfile/sketchwrite.h"
#include "docfile/stream.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/mark.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/app/dialog_steps.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/key_typing.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"
#include "text/mfsnode.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"

namespace {

constexpr int kExecPlotPoints = 29, kExecPlotValue = 30, kExecPlotCurve = 79, kExecCalculator = 40;
constexpr int kExecPlotTableData = 64;
constexpr int kDistance = 44;

void pump(int ms) {
    DialogPump(ms);
}

class PlotDialogsUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        DialogLastPositionForget();
    }
    // Runs the menu row of an execute entry (with this argument's low four bits, when given).
    void RunExecute(int execute, int argument = -1) {
        MenuMarkGroupsDirty(0xFFFFFFFF);
        MenuFlushUpdates();
        int item = -1;
        for (int i = 0; i < kMenuItemCap && item < 0; ++i) {
            const MenuItem* it = MenuItemAt(i);
            if (it && it->execute == execute && (argument < 0 || (it->argument & 0xF) == argument))
                item = i;
        }
        ASSERT_GE(item, 0) << "no menu row for execute " << execute;
        wxCommandEvent event(wxEVT_MENU, CommandIdToToolkit(kCmdKernelFirst + item));
        event.SetEventObject(app_->MainFrame());
        app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
        pump(200);
    }
    // A new function through "Nova funkcija..." (with its plot when asked): the calculator takes
    // the typed text and Enter.
    GObj* NewFunction(const char* text, int command = kCalcCmdFunction) {
        const int tokens = int(std::strlen(text));
        WhileDialogOpen([this, text, tokens] {
            CCalcDialog* d = CCalcDialog::Current();
            ASSERT_NE(d, nullptr);
            d->Entry()->SetFocus();
            pump(100);
            sim.Text(text);
            ShellRunUntil([tokens] { return CalcEd.count >= tokens; }, 3000);
            pump(200);
            sim.Char(WXK_RETURN);
        });
        RunExecute(kExecCalculator, command);
        pump(300);
        GObj* found = nullptr;
        for (GObj* o = Front()->firstObject; o; o = o->listNext)
            if (o->objClass == kClassCalc && GObjIsListed(o)) found = o;
        return found;
    }
    // The open plot dialog, its title kept (when asked), moved off the view's objects.
    CDVNDialog* OpenedAside(std::string* title = nullptr) {
        CDVNDialog* d = OpenFrameworkDialog();
        if (!d) return nullptr;
        if (title) *title = std::string(d->GetTitle().utf8_str());
        d->Move(780, 600);
        pump(100);
        return d;
    }
    // Types the second coordinate, plots, and ends Plot Points with its Cancel button; the count
    // of plotted points before the end.
    size_t PlotSecondAndEnd(CDVNDialog* d, const char* second) {
        retype(DlgControl(d, kPlotSecondEdit), second);
        click(DlgControl(d, kPlotButton));
        const size_t plotted = Plotted().size();
        click(DlgControl(d, 2), false);
        return plotted;
    }
    std::vector<GObj*> Plotted() {
        std::vector<GObj*> out;
        for (GObj* o = Front()->firstObject; o; o = o->listNext) {
            if (GObjIsListed(o) && o->constraint >= kRowPlottedFirst &&
                o->constraint < kRowPlottedFirst + 8)
                out.push_back(o);
        }
        return out;
    }
    CoordSystem* System() {
        GObj* found = nullptr;
        InFront([&] { found = MarkSlotObjectRaw(kMarkSlotCoordSystem); });
        return reinterpret_cast<CoordSystem*>(found);
    }
    // The client point of a sketch position.
    wxPoint Client(double x, double y) {
        const Rect16 w = Front()->window;
        return wxPoint(int(std::lround(x - w.left)), int(std::lround(y - w.top)));
    }
    wxPoint Centre(GObj* obj) {
        const Rect16 b = obj->bounds;
        return Client((b.left + b.right) / 2.0, (b.top + b.bottom) / 2.0);
    }
    void click(wxWindow* w, bool settle = true) { DialogClick(sim, w, settle); }
    // A click at a client point of the view.
    void clickView(wxPoint client) {
        wxWindow* canvas = View()->canvas;
        sim.MouseMove(canvas->ClientToScreen(client));
        pump(120);
        sim.MouseClick();
        pump(250);
    }
    void retype(wxWindow* w, const char* text) { DialogRetype(sim, w, text); }
    static std::string Label(wxWindow* w) {
        return w ? std::string(w->GetLabel().utf8_str()) : "none";
    }
    static std::string Value(wxWindow* w) {
        if (auto* f = dynamic_cast<CMfsButton*>(w)) return std::string(f->GetLabel().utf8_str());
        auto* t = dynamic_cast<wxTextCtrl*>(w);
        return t ? std::string(t->GetValue().utf8_str()) : "none";
    }
    // A number object shown in the view.
    GObj* Number(double value) {
        GObj* n = nullptr;
        InFront([&] {
            n = CalcNewNumberObject(value);
            if (n) GObjRecompute(n, nullptr, 0);
            SketchUnionUpdateRect(nullptr);
            ViewPaintRefresh(1);
        });
        pump(200);
        return n;
    }
    wxUIActionSimulator sim;
};

}  // namespace

TEST_F(PlotDialogsUi, PlotPointsPlotsTypedPointsOneAfterAnother) {
    std::string title, cancelBefore, cancelAfter, firstAfter, secondAfter;
    bool plotEnabled = false, plotDisabledAfter = false, firstFocused = false;
    size_t afterFirst = 0;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenedAside(&title);
        ASSERT_NE(d, nullptr);
        cancelBefore = Label(DlgControl(d, 2));
        retype(DlgControl(d, kPlotFirstEdit), "2");
        retype(DlgControl(d, kPlotSecondEdit), "3");
        plotEnabled = DlgControl(d, kPlotButton)->IsEnabled();
        click(DlgControl(d, kPlotButton));
        afterFirst = Plotted().size();
        cancelAfter = Label(DlgControl(d, 2));
        firstAfter = Value(DlgControl(d, kPlotFirstEdit));
        secondAfter = Value(DlgControl(d, kPlotSecondEdit));
        plotDisabledAfter = !DlgControl(d, kPlotButton)->IsEnabled();
        firstFocused = wxWindow::FindFocus() == DlgControl(d, kPlotFirstEdit);
        retype(DlgControl(d, kPlotFirstEdit), "-1");
        retype(DlgControl(d, kPlotSecondEdit), "1");
        click(DlgControl(d, kPlotButton));
        click(DlgControl(d, 2), false);
    });
    RunExecute(kExecPlotPoints);
    EXPECT_EQ(title, "Crtanje točaka");
    EXPECT_EQ(cancelBefore, "Prekini");
    EXPECT_TRUE(plotEnabled);
    EXPECT_EQ(afterFirst, 1u);
    EXPECT_EQ(cancelAfter, "Gotovo");
    EXPECT_EQ(firstAfter, "");
    EXPECT_EQ(secondAfter, "");
    EXPECT_TRUE(plotDisabledAfter);
    EXPECT_TRUE(firstFocused);
    EXPECT_EQ(OpenFrameworkDialog(), nullptr);
    const std::vector<GObj*> points = Plotted();
    ASSERT_EQ(points.size(), 2u);
    CoordSystem* cs = System();
    ASSERT_NE(cs, nullptr);
    const double want[2][2] = {{2, 3}, {-1, 1}};
    for (int i = 0; i < 2; ++i) {
        const GeomPoint at = PointObjPosition(points[size_t(i)]);
        EXPECT_NEAR(at.x, cs->origin[0] + want[i][0] * cs->unit[0], 0.5) << i;
        EXPECT_NEAR(at.y, cs->origin[1] - want[i][1] * cs->unit[1], 0.5) << i;
    }
    pump(200);
    const GeomPoint first = PointObjPosition(points[0]);
    EXPECT_GT(Inked(Client(first.x, first.y)), 0) << "the point is drawn";
}

TEST_F(PlotDialogsUi, AClickedValueFillsTheFocusedFieldAndTheFocusMovesOn) {
    GObj* n = Number(4);
    ASSERT_NE(n, nullptr);
    const wxPoint at = Centre(n);
    std::string shown;
    bool displayShown = false, secondFocused = false;
    size_t plotted = 0;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenedAside();
        ASSERT_NE(d, nullptr);
        DlgControl(d, kPlotFirstEdit)->SetFocus();
        pump(100);
        clickView(at);
        wxWindow* display = DlgControl(d, kPlotFirstDisplay);
        displayShown = display->IsShown() && !DlgControl(d, kPlotFirstEdit)->IsShown();
        shown = Value(display);
        secondFocused = wxWindow::FindFocus() == DlgControl(d, kPlotSecondEdit);
        plotted = PlotSecondAndEnd(d, "1");
    });
    RunExecute(kExecPlotPoints);
    EXPECT_TRUE(displayShown);
    EXPECT_EQ(shown, "t[1]") << "a number shows by its name";
    EXPECT_TRUE(secondFocused);
    ASSERT_EQ(plotted, 1u);
    GObj* p = Plotted()[0];
    InFront([&] { EXPECT_EQ(GObjListAt(p->parents, 0), n) << "the point follows the value"; });
    CoordSystem* cs = System();
    ASSERT_NE(cs, nullptr);
    EXPECT_NEAR(PointObjPosition(p).x, cs->origin[0] + 4 * cs->unit[0], 0.5);
}

TEST_F(PlotDialogsUi, TypingIntoAFieldThatShowsAPickedValueReplacesTheValue) {
    GObj* n = Number(4);
    ASSERT_NE(n, nullptr);
    const wxPoint at = Centre(n);
    bool picked = false, displayFocused = false, editShown = false, editFocused = false;
    std::string typed;
    size_t plotted = 0;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenedAside();
        ASSERT_NE(d, nullptr);
        wxWindow* edit = DlgControl(d, kPlotFirstEdit);
        wxWindow* display = DlgControl(d, kPlotFirstDisplay);
        edit->SetFocus();
        pump(100);
        clickView(at);
        picked = display->IsShown() && Value(display) == "t[1]";
        // Back to the first field, whose display has the focus now, and two keys typed.
        display->SetFocus();
        pump(150);
        displayFocused = wxWindow::FindFocus() == display;
        sim.Char('5');
        pump(200);
        sim.Char('2');
        pump(200);
        editShown = edit->IsShown() && !display->IsShown();
        editFocused = wxWindow::FindFocus() == edit;
        typed = Value(edit);
        plotted = PlotSecondAndEnd(d, "1");
    });
    RunExecute(kExecPlotPoints);
    EXPECT_TRUE(picked);
    EXPECT_TRUE(displayFocused);
    EXPECT_TRUE(editShown) << "the typed character puts the edit in the display's place";
    EXPECT_TRUE(editFocused);
    EXPECT_EQ(typed, "52");
    ASSERT_EQ(plotted, 1u);
    GObj* p = Plotted()[0];
    InFront([&] { EXPECT_NE(GObjListAt(p->parents, 0), n) << "the picked value was replaced"; });
    CoordSystem* cs = System();
    ASSERT_NE(cs, nullptr);
    EXPECT_NEAR(PointObjPosition(p).x, cs->origin[0] + 52 * cs->unit[0], 0.5);
    EXPECT_NEAR(PointObjPosition(p).y, cs->origin[1] - 1 * cs->unit[1], 0.5);
}

TEST_F(PlotDialogsUi, ALongExpressionWidensTheDialogUpTo800) {
    int before = 0, longer = 0, longest = 0;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        d->Move(100, 100);
        pump(100);
        before = d->GetClientSize().x;
        retype(DlgControl(d, kPlotFirstEdit), "1+2+3+4+5+6+7+8+9+10+11+12+13+14+15+16");
        longer = d->GetClientSize().x;
        std::string huge;
        for (int i = 0; i < 15; ++i) huge += "123456789+";  // wider than 800 pixels
        // Most of it set at once, its last character typed: typing 151 keys costs minutes on a
        // loaded machine, and the widening follows each change alike.
        auto* edit = dynamic_cast<wxTextCtrl*>(DlgControl(d, kPlotFirstEdit));
        ASSERT_NE(edit, nullptr);
        edit->SetFocus();
        pump(80);
        edit->SetValue(huge);
        edit->SetInsertionPointEnd();  // after the focus, which selects the whole text
        sim.Text("1");
        huge += "1";
        EXPECT_TRUE(ShellRunUntil([&] { return edit->GetValue() == huge; }, 5000));
        pump(300);
        longest = d->GetClientSize().x;
        click(DlgControl(d, 2), false);
    });
    RunExecute(kExecPlotPoints);
    EXPECT_GT(longer, before);
    EXPECT_EQ(longest, 800);
}

TEST_F(PlotDialogsUi, PlotValuePlotsAMeasurementOfALoadedDocumentOnTheXAxis) {
    // A page with a coordinate system and the distance AB, saved and opened again: the
    // measurement the dialog plots is one read from the file.
    GObj* a = LabelledPoint({60, 330}, u"A");
    GObj* b = LabelledPoint({136, 330}, u"B");
    ASSERT_TRUE(a && b);
    InFront([&] {
        ASSERT_NE(GraphCreateAxesObjectsImpl(0, kCoordSysSquare, 0, 0, 0, 0, 0, 0), nullptr);
        ASSERT_NE(geomtest::Build(kDistance, {a, b}), nullptr);
        SelClearSelection();
    });
    const std::string path = plattest::TestOutputDir() + "/nacrtaj_vrijednost.dvn";
    std::remove(path.c_str());
    ASSERT_TRUE(Doc()->OnSaveDocument(wxString::FromUTF8(path)));
    auto* loaded = dynamic_cast<CDVNAppDoc*>(
        app_->DocManager()->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT));
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded, Doc());
    ASSERT_FALSE(loaded->Views().empty());
    CDVNView* view = loaded->Views().front();
    ASSERT_TRUE(ShellRunUntil([&] { return view->core.initialised; }, 3000));
    view->Frame()->Activate();
    pump(300);
    SketchRecord* page = loaded->Front();
    ASSERT_EQ(FrontSketch, page);
    GObj* distance = nullptr;
    for (GObj* o = page->firstObject; o; o = o->listNext)
        if (GObjIsListed(o) && o->constraint == kDistance) distance = o;
    ASSERT_NE(distance, nullptr);
    double value = 0;
    ASSERT_EQ(CalcObjValue(distance, &value), 1);
    ASSERT_GT(value, 0.5);
    InPage(page, [&] {
        SelClearSelection();
        SelAddObject(distance);
    });
    pump(200);

    std::string title, shown;
    bool okEnabled = false;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        title = std::string(d->GetTitle().utf8_str());
        shown = Value(DlgControl(d, kPlotFirstDisplay));
        okEnabled = DlgControl(d, 1)->IsEnabled();
        click(DlgControl(d, 1), false);
    });
    RunExecute(kExecPlotValue);
    EXPECT_EQ(title, "Nacrtaj vrijednost");
    // A measurement shows by its name, not its description.
    EXPECT_NE(shown.find('A'), std::string::npos) << shown;
    EXPECT_NE(shown.find('B'), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Udaljenost"), std::string::npos) << shown;
    EXPECT_TRUE(okEnabled);
    EXPECT_EQ(OpenFrameworkDialog(), nullptr);
    GObj* made = nullptr;
    for (GObj* o = page->firstObject; o; o = o->listNext) {
        if (GObjIsListed(o) && (o->constraint == kRowPlottedValue)) made = o;
    }
    ASSERT_NE(made, nullptr);
    GObj* system = nullptr;
    InPage(page, [&] { system = MarkSlotObjectRaw(kMarkSlotCoordSystem); });
    auto* cs = reinterpret_cast<CoordSystem*>(system);
    ASSERT_NE(cs, nullptr);
    const GeomPoint at = PointObjPosition(made);
    EXPECT_NEAR(at.x, cs->origin[0] + value * cs->unit[0], 0.5);
    EXPECT_NEAR(at.y, cs->origin[1], 0.5);
    pump(200);
    const Rect16 w = page->window;
    EXPECT_GT(ViewInked(view, {int(std::lround(at.x - w.left)), int(std::lround(at.y - w.top))}),
              0);
    MarkDocumentSaved(loaded);
    loaded->Close();
    loaded->DeleteAllViews();
    pump(100);
}

// "Ucrtajte vrijednost na funkciji...": the value field opens with 0.5 selected; typed key by key,
// "1.5" builds up in it (each key adds to the text instead of replacing it), and OK plots the point
// of the function at x = 1.5.
TEST_F(PlotDialogsUi, AValueTypedKeyByKeyBuildsUpAndIsPlottedOnTheFunction) {
    Front()->settings.angleUnit = 0;  // radians: no question about the unit
    ASSERT_NE(NewFunction("x", kCalcCmdFunction | kCalcCmdPlot), nullptr);
    GObj* plot = nullptr;
    for (GObj* o = Front()->firstObject; o; o = o->listNext)
        if (GObjIsListed(o) && o->objClass == kClassSampled) plot = o;
    ASSERT_NE(plot, nullptr);
    InFront([&] {
        SelClearSelection();
        SelAddObject(plot);
    });
    pump(200);
    std::string opened, okLabel;
    std::vector<std::string> afterKeys;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenedAside();
        ASSERT_NE(d, nullptr);
        auto* edit = dynamic_cast<wxTextCtrl*>(DlgControl(d, kPlotFirstEdit));
        ASSERT_NE(edit, nullptr);
        opened = Value(edit);
        okLabel = Label(DlgControl(d, 1));
        ShellRunUntil([&] { return wxWindow::FindFocus() == edit; }, 3000);
        pump(100);
        for (char key : std::string("1.5")) {
            const wxString before = edit->GetValue();
            sim.Char(key);
            ShellRunUntil([&] { return edit->GetValue() != before; }, 3000);
            pump(200);
            afterKeys.push_back(Value(edit));
        }
        click(DlgControl(d, 1), false);
    });
    BoxAnswerer boxes;
    RunExecute(kExecPlotValue);
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
    EXPECT_EQ(opened, "0.5");
    EXPECT_EQ(okLabel, "Nacrtaj");
    EXPECT_EQ(afterKeys, (std::vector<std::string>{"1", "1.", "1.5"}));
    EXPECT_EQ(OpenFrameworkDialog(), nullptr);
    GObj* made = nullptr;
    for (GObj* o = Front()->firstObject; o; o = o->listNext)
        if (GObjIsListed(o) && o->constraint == kRowPlottedValue + 1) made = o;
    ASSERT_NE(made, nullptr);
    CoordSystem* cs = System();
    ASSERT_NE(cs, nullptr);
    // f(x) = x: the point (1.5, 1.5) of the system.
    const GeomPoint at = PointObjPosition(made);
    EXPECT_NEAR(at.x, cs->origin[0] + 1.5 * cs->unit[0], 0.5);
    EXPECT_NEAR(at.y, cs->origin[1] - 1.5 * cs->unit[1], 0.5);
}

TEST_F(PlotDialogsUi, PlotParametricCurveTakesItsTwoFunctionsByClicks) {
    PlotCurveResetMemory();  // the domain starts as [0, 1]
    GObj* f = NewFunction("x");
    GObj* g = NewFunction("x");
    ASSERT_TRUE(f && g && f != g);
    InFront([] { SelClearSelection(); });
    pump(300);
    std::string title, firstShown, secondShown;
    bool okBefore = true, secondFocused = false, okFocused = false, okAfter = false;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenedAside(&title);
        ASSERT_NE(d, nullptr);
        okBefore = DlgControl(d, 1)->IsEnabled();
        DlgControl(d, kPlotFirstDisplay)->SetFocus();
        pump(100);
        clickView(Centre(f));
        firstShown = Value(DlgControl(d, kPlotFirstDisplay));
        secondFocused = wxWindow::FindFocus() == DlgControl(d, kPlotSecondDisplay);
        clickView(Centre(g));
        secondShown = Value(DlgControl(d, kPlotSecondDisplay));
        okFocused = wxWindow::FindFocus() == DlgControl(d, 1);
        okAfter = DlgControl(d, 1)->IsEnabled();
        // A negative bound typed key by key: "-" alone is no number, and nothing reports it.
        DlgControl(d, kPlotDomainMinimum)->SetFocus();
        pump(80);
        if (auto* t = dynamic_cast<wxTextCtrl*>(DlgControl(d, kPlotDomainMinimum))) t->SelectAll();
        sim.Char('-');
        pump(200);
        sim.Char('1');
        pump(200);
        click(DlgControl(d, 1), false);
    });
    BoxAnswerer boxes;
    RunExecute(kExecPlotCurve);
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
    EXPECT_EQ(title, "Crtanje krivulje");
    EXPECT_FALSE(okBefore) << "OK waits for both functions";
    EXPECT_EQ(firstShown, "f");
    EXPECT_TRUE(secondFocused);
    EXPECT_EQ(secondShown, "g");
    EXPECT_TRUE(okFocused);
    EXPECT_TRUE(okAfter);
    EXPECT_EQ(OpenFrameworkDialog(), nullptr);
    GObj* curve = nullptr;
    for (GObj* o = Front()->firstObject; o; o = o->listNext)
        if (GObjIsListed(o) && o->constraint == kRowParametricPlot) curve = o;
    ASSERT_NE(curve, nullptr);
    InFront([&] {
        EXPECT_EQ(GObjListAt(curve->parents, 0), f);
        EXPECT_EQ(GObjListAt(curve->parents, 1), g);
    });
    CoordSystem* cs = System();
    ASSERT_NE(cs, nullptr);
    // (f(t), g(t)) = (t, t) over [-1, 1]: points on both sides of the origin are drawn.
    pump(300);
    for (double t : {-0.5, 0.5}) {
        EXPECT_GT(Inked(Client(cs->origin[0] + t * cs->unit[0], cs->origin[1] - t * cs->unit[1])),
                  0)
            << t;
    }
}

TEST_F(PlotDialogsUi, PlotDataPlotsTheColumnsChosenFromTheButtonsPopUps) {
    // A table of four distances whose three entries hold numbers, except the third column.
    GObj* table = nullptr;
    InFront([&] {
        GObj* d[4];
        for (int i = 0; i < 4; ++i) {
            d[i] = geomtest::Build(kDistance, {geomtest::FreePoint(40, 320 + 12 * i),
                                               geomtest::FreePoint(90, 320 + 12 * i)});
        }
        table = geomtest::Build(kRowValueTable, {d[0], d[1], d[2], d[3]});
        if (!table) return;
        TableSetDisplayOption(table, 0);
        TableAddEntry(table);
        TableAddEntry(table);
        const char* cells[3][4] = {
            {"1", "7", "a", "3"}, {"2", "8", "b", "5"}, {"4", "9", "c", "-2"}};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 4; ++c) {
                std::u16string w(cells[r][c], cells[r][c] + std::strlen(cells[r][c]));
                TableSetCell(table, r + 2, c + 1,
                             MfsNewTextNodeW(nullptr, w.data(), int32_t(w.size())));
            }
        }
        SelClearSelection();
        SelAddObject(table);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_NE(table, nullptr);
    pump(200);
    std::string title, xName, yName, polarX, polarY, exampleBefore, exampleAfter;
    bool italic = false, greyedKeptOpen = false, menuClosed = false;
    // The pointer onto an item of the open pop-up, then a click there a moment later.
    auto pointAt = [this](size_t index) {
        CMfsMenu* m = CMfsMenu::Shown();
        if (!m || index >= m->Count()) return;
        const wxRect r = m->ItemScreenRect(index);
        sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
    };
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenedAside(&title);
        ASSERT_NE(d, nullptr);
        wxWindow* x = DlgControl(d, kPlotDataXButton);
        wxWindow* y = DlgControl(d, kPlotDataYButton);
        ASSERT_TRUE(x && y);
        xName = Label(x);
        yName = Label(y);
        italic = x->GetFont().GetStyle() == wxFONTSTYLE_ITALIC;
        exampleBefore = Value(DlgControl(d, kPlotDataExample));
        // The polar radio renames the buttons; the rectangular one names them back.
        click(DlgControl(d, kPlotDataPolar));
        polarX = Label(x);
        polarY = Label(y);
        click(DlgControl(d, kPlotDataRectangular));
        // y's pop-up: title, separator, then columns 1 to 4 (items 2 to 5). The text column is
        // greyed and a click on it chooses nothing; column 4 is chosen.
        const auto hot = [](int index) {
            CMfsMenu* m = CMfsMenu::Shown();
            return m && m->HotIndex() == index;
        };
        WhileDialogOpen([&] {
            pointAt(4);
            WhileReady([&] { return hot(4); },
                       [&] {
                           sim.MouseClick();
                           // A click on the greyed column chooses nothing: the pop-up is still up
                           // a moment later.
                           pump(300);
                           greyedKeptOpen = CMfsMenu::Shown() != nullptr;
                           pointAt(5);
                           WhileReady([&] { return hot(5); }, [&] { sim.MouseClick(); });
                       });
        });
        click(y);
        pump(300);
        menuClosed = CMfsMenu::Shown() == nullptr;
        exampleAfter = Value(DlgControl(d, kPlotDataExample));
        click(DlgControl(d, 1), false);
    });
    RunExecute(kExecPlotTableData);
    EXPECT_EQ(title, "Grafički prikaz podataka iz tablice");
    EXPECT_EQ(xName, "x");
    EXPECT_EQ(yName, "y");
    EXPECT_TRUE(italic);
    EXPECT_EQ(polarX, "r");
    EXPECT_EQ(polarY, "θ");
    EXPECT_TRUE(greyedKeptOpen) << "a greyed column cannot be chosen";
    EXPECT_TRUE(menuClosed);
    EXPECT_FALSE(exampleBefore.empty());
    EXPECT_NE(exampleAfter, exampleBefore) << "the example follows the chosen column";
    EXPECT_EQ(OpenFrameworkDialog(), nullptr);
    std::vector<GObj*> points;
    for (GObj* o = Front()->firstObject; o; o = o->listNext) {
        if (GObjIsListed(o) && o->constraint == kRowPlottedFirst) points.push_back(o);
    }
    ASSERT_EQ(points.size(), 3u) << "columns 1 and 4 of the three entries";
    CoordSystem* cs = System();
    ASSERT_NE(cs, nullptr);
    pump(300);
    const double want[3][2] = {{1, 3}, {2, 5}, {4, -2}};
    for (int i = 0; i < 3; ++i) {
        const GeomPoint at = PointObjPosition(points[size_t(i)]);
        EXPECT_NEAR(at.x, cs->origin[0] + want[i][0] * cs->unit[0], 0.5) << i;
        EXPECT_NEAR(at.y, cs->origin[1] - want[i][1] * cs->unit[1], 0.5) << i;
        EXPECT_GT(Inked(Client(at.x, at.y)), 0) << "point " << i << " is drawn";
    }
}

namespace {

// Dragging the numbers of a coordinate system's axes in the view: the pointer over a number shows
// the axis's own cursor, and a real drag rescales the system so that the grabbed number stays
// under the pointer; undo takes the scale back.
class AxisScaleUi : public ShellSketchFixture {
  protected:
    // The middle of label n of the axis, as a client point of the view.
    wxPoint LabelMiddle(GObj* axis, int n) {
        Rect16 r{};
        EXPECT_EQ(AxisLabelRect(axis, n, &r), 1);
        const Rect16 w = Front()->window;
        return {(r.left + r.right) / 2 - w.left, (r.top + r.bottom) / 2 - w.top};
    }
    // The screen position, along the axis, of the tick whose value AxisValueAtScreen gave as v (a
    // vertical axis counts those values downwards, as the screen's y does).
    static double Tick(GObj* axis, double v) {
        const AxisObject* a = reinterpret_cast<const AxisObject*>(axis);
        return a->origin[a->horizontal ? 0 : 1] + v * a->multiplier * a->unit;
    }
};

TEST_F(AxisScaleUi, DraggingAnAxisNumberRescalesTheSystemUnderThePointer) {
    InFront([] { CoordSystemCommand(0); });
    GObj* axes[2] = {};
    GObj* system = nullptr;
    InFront([&] {
        system = GraphMarkedSystem();
        for (GObj* o = Front()->firstObject; o; o = o->listNext)
            if (o->objClass == kClassAxis)
                axes[reinterpret_cast<AxisObject*>(o)->horizontal ? 0 : 1] = o;
        SelClearSelection();
        ViewPaintRefresh(1);
    });
    ASSERT_NE(system, nullptr);
    ASSERT_TRUE(axes[0] && axes[1]);
    Settle(300);
    auto* cs = reinterpret_cast<CoordSystem*>(system);

    struct Case {
        const char* name;
        int axis;    // 0 x, 1 y
        int label;   // the grabbed number
        wxPoint by;  // the pointer's move
        int cursor;
    } cases[] = {
        {"x, a number pulled outwards", 0, 1, wxPoint(40, 3), 32},
        {"y, a number pulled upwards", 1, 1, wxPoint(-2, -30), 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GObj* axis = axes[c.axis];
        const wxPoint grab = LabelMiddle(axis, c.label);
        const Rect16 w = Front()->window;
        double value = 0, offset = 0;
        InFront([&] {
            ASSERT_EQ(AxisValueAtScreen(&value, axis, &offset,
                                        Point16{int16_t(grab.x + w.left), int16_t(grab.y + w.top)}),
                      1);
        });
        const double before = Tick(axis, value);
        const double unitBefore = cs->unit[c.axis];

        wxUIActionSimulator sim;
        sim.MouseMove(View()->canvas->ClientToScreen(grab + wxPoint(1, 0)));
        Settle(100);
        sim.MouseMove(View()->canvas->ClientToScreen(grab));
        Settle(150);
        EXPECT_EQ(KernelCursorCode, c.cursor) << "the axis's own cursor over its numbers";

        ViewDrag(View(), grab, grab + c.by);
        Settle(200);
        const int along = c.axis == 0 ? c.by.x : c.by.y;
        EXPECT_NEAR(Tick(axis, value), before + along, 0.5) << "the number under the pointer";
        EXPECT_NE(cs->unit[c.axis], unitBefore);
        EXPECT_DOUBLE_EQ(cs->unit[0], cs->unit[1]) << "a square system keeps one unit";
        EXPECT_EQ(cs->origin[0], reinterpret_cast<AxisObject*>(axis)->origin[0]);
        EXPECT_EQ(Front()->selection, nullptr) << "an axis drag selects nothing";
        // The number is drawn at its new place.
        InFront([] { ViewPaintRefresh(1); });
        Settle(200);
        EXPECT_GT(Inked(LabelMiddle(axis, c.label), 4), 0);

        InFront([] { EXPECT_EQ(UndoStep(1), 0); });
        Settle(200);
        EXPECT_NEAR(cs->unit[c.axis], unitBefore, 1e-9) << "undo takes the scale back";
        EXPECT_NEAR(Tick(axis, value), before, 1e-9);
    }
}

}  // namespace

namespace {

// The parameter step through the keyboard and the Graf menu, and its undo, on a number that a
// plotted point follows.
class ValueStepUndo : public PlotDialogsUi {
  protected:
    // The page as its document stream writes it, selection included.
    std::vector<uint8_t> PageBytes() {
        std::vector<uint8_t> out;
        StreamHandle h = 0;
        if (StreamOpenMemory(0, 1, &h) != 0) return out;
        SketchFileWrite(h, Front(), 1, 0, 2, nullptr);
        uint32_t length = 0;
        void* block = StreamCloseMemory(h, &length);
        if (!block) {
            StreamRelease(h);
            return out;
        }
        out.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + length);
        KernelFree(block);
        return out;
    }
    // The records that undo can take back.
    int UndoDepth() {
        int n = 0;
        for (UndoRecord* r = Front()->undoTop; r; r = UndoRecordPrevious(r)) ++n;
        return n;
    }
    // The menu bar's entry of the value step row (argument 1: down), chosen as a click on it
    // does; false when it is missing or greyed.
    bool ChooseStep(int down) {
        MenuMarkGroupsDirty(0xFFFFFFFF);
        MenuFlushUpdates();
        pump(50);
        for (int i = 0; i < kMenuItemCap; ++i) {
            const MenuItem* it = MenuItemAt(i);
            if (!it || it->execute != kExecValueStep || (it->argument & 1) != down) continue;
            wxMenuItem* entry =
                app_->MainFrame()->GetMenuBar()->FindItem(CommandIdToToolkit(kCmdKernelFirst + i));
            if (!entry || !entry->IsEnabled()) return false;
            gtk_menu_item_activate(GTK_MENU_ITEM(entry->GetMenuItem()));
            return true;
        }
        return false;
    }
    static constexpr int kExecValueStep = 70;
};

}  // namespace

// "+" twice and "Smanjite vrijednost" once on a selected number: three undo records; each Ctrl+Z
// gives back the value before its step, the point plotted at (number, 1) following, and the
// third gives back the page as it was, selection included.
TEST_F(ValueStepUndo, EachKeyPressAndMenuRowIsOneUndoStep) {
    GObj* n = Number(4);
    ASSERT_NE(n, nullptr);
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenedAside();
        ASSERT_NE(d, nullptr);
        DlgControl(d, kPlotFirstEdit)->SetFocus();
        pump(100);
        clickView(Centre(n));
        PlotSecondAndEnd(d, "1");
    });
    RunExecute(kExecPlotPoints);
    ASSERT_EQ(Plotted().size(), 1u);
    GObj* p = Plotted()[0];
    CoordSystem* cs = System();
    ASSERT_NE(cs, nullptr);
    auto value = [&] {
        double v = NAN;
        InFront([&] { EXPECT_TRUE(CalcObjValue(n, &v)); });
        return v;
    };
    auto pointAt = [&](double v, const char* when) {
        EXPECT_NEAR(PointObjPosition(p).x, cs->origin[0] + v * cs->unit[0], 0.5) << when;
        EXPECT_NEAR(PointObjPosition(p).y, cs->origin[1] - cs->unit[1], 0.5) << when;
    };
    // The arrow tool selects the number with a click on it.
    InFront([] { SelClearSelection(); });
    clickView(Centre(n));
    ASSERT_EQ(Front()->selection, n);
    ASSERT_EQ(Front()->selection->selNext, nullptr);
    const std::vector<uint8_t> before = PageBytes();
    const int depth = UndoDepth();

    // Each press is a step of its own: the next comes after the repeat time of a held key.
    ASSERT_TRUE(FocusFirstView());
    for (double want : {5.0, 6.0}) {
        sim.Char(WXK_NUMPAD_ADD);
        EXPECT_TRUE(ShellRunUntil([&] { return value() == want; }, 2000)) << want;
        pointAt(want, "after +");
        pump(800);
    }
    ASSERT_TRUE(ChooseStep(1));
    EXPECT_TRUE(ShellRunUntil([&] { return value() == 5; }, 2000));
    pointAt(5, "after the menu row");
    EXPECT_EQ(UndoDepth(), depth + 3);

    for (double want : {6.0, 5.0, 4.0}) {
        InFront([] { SelClearSelection(); });
        ASSERT_TRUE(FocusFirstView());
        sim.Char('Z', wxMOD_CONTROL);
        EXPECT_TRUE(ShellRunUntil([&] { return value() == want; }, 2000)) << want;
        pointAt(want, "after Ctrl+Z");
        EXPECT_EQ(Front()->selection, n) << "the step's selection comes back";
    }
    EXPECT_EQ(UndoDepth(), depth);
    pump(200);
    EXPECT_TRUE(PageBytes() == before) << "the page as it was before the steps";
    const GeomPoint at = PointObjPosition(p);
    EXPECT_GT(Inked(Client(at.x, at.y)), 0) << "the point is drawn where it was";
}

// A step after Ctrl+Z or Ctrl+Y, or after another number is selected, is an undo step of its own
// even within the repeat time of a held key: the keys come one after another well inside 750 ms,
// each Ctrl+Z then gives back one step with the values before it, and the last gives back the page
// as it was. Each row has numbers p = 4 and q = 10 of its own.
TEST_F(ValueStepUndo, AStepAfterAnUndoOrASelectionChangeIsAnUndoStepOfItsOwn) {
    auto value = [&](GObj* n) {
        double v = NAN;
        InFront([&] { EXPECT_TRUE(CalcObjValue(n, &v)); });
        return v;
    };
    // A click on an object adds it to the selection; one on empty space empties it.
    enum Key { kPlus, kUndo, kRedo, kClickQ, kClickEmpty };
    struct Values {
        double p, q;
    };
    const struct {
        const char* what;
        std::vector<Key> keys;
        std::vector<Values> after;  // the values after each key
        std::vector<Values> undos;  // the values after each Ctrl+Z that follows
    } rows[] = {
        {"+ Ctrl+Z +", {kPlus, kUndo, kPlus}, {{5, 10}, {4, 10}, {5, 10}}, {{4, 10}}},
        {"+ Ctrl+Z Ctrl+Y +",
         {kPlus, kUndo, kRedo, kPlus},
         {{5, 10}, {4, 10}, {5, 10}, {6, 10}},
         {{5, 10}, {4, 10}}},
        {"+ on p, select q as well, +",
         {kPlus, kClickQ, kPlus},
         {{5, 10}, {5, 10}, {6, 11}},
         {{5, 10}, {4, 10}}},
        {"+ on p, select q alone, +",
         {kPlus, kClickEmpty, kClickQ, kPlus},
         {{5, 10}, {5, 10}, {5, 10}, {5, 11}},
         {{5, 10}, {4, 10}}},
    };
    wxWindow* canvas = View()->canvas;
    const wxPoint empty = canvas->ClientToScreen(
        wxPoint(canvas->GetClientSize().x - 40, canvas->GetClientSize().y - 40));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        GObj* p = Number(4);
        GObj* q = Number(10);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(q, nullptr);
        const wxPoint atQ = canvas->ClientToScreen(Centre(q));
        // p alone selected by a click.
        InFront([] { SelClearSelection(); });
        clickView(Centre(p));
        ASSERT_EQ(Front()->selection, p);
        ASSERT_EQ(Front()->selection->selNext, nullptr);
        pump(850);  // past the repeat time of any earlier step
        ASSERT_TRUE(FocusFirstView());
        const std::vector<uint8_t> before = PageBytes();
        const int depth = UndoDepth();

        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < row.keys.size(); ++i) {
            const Values want = row.after[i];
            switch (row.keys[i]) {
                case kPlus:
                    // Sent before the repeat of the first step ends: otherwise the row shows
                    // nothing.
                    ASSERT_LT(std::chrono::steady_clock::now() - start,
                              std::chrono::milliseconds(700))
                        << "step " << i << " too late to continue the first one";
                    KeyTyping::Press(0xffab);  // KP_Add
                    break;
                case kUndo:
                    KeyTyping::Press('z', {KeyTyping::kControl});
                    break;
                case kRedo:
                    KeyTyping::Press('y', {KeyTyping::kControl});
                    break;
                case kClickQ:
                    KeyTyping::PointerTo(atQ.x, atQ.y);
                    sim.MouseClick();
                    EXPECT_TRUE(ShellRunUntil([&] { return GObjIsSelected(q) != 0; }, 2000));
                    break;
                case kClickEmpty:
                    KeyTyping::PointerTo(empty.x, empty.y);
                    sim.MouseClick();
                    EXPECT_TRUE(ShellRunUntil([&] { return !Front()->selection; }, 2000));
                    break;
            }
            EXPECT_TRUE(
                ShellRunUntil([&] { return value(p) == want.p && value(q) == want.q; }, 2000))
                << "after key " << i << ": p " << value(p) << ", q " << value(q);
        }
        // Undoing more than the row's records would take the numbers away.
        if (UndoDepth() != depth + int(row.undos.size())) {
            ADD_FAILURE() << "one record per step: " << UndoDepth() - depth << " records, not "
                          << row.undos.size();
            continue;
        }

        for (const Values& want : row.undos) {
            KeyTyping::Press('z', {KeyTyping::kControl});
            EXPECT_TRUE(
                ShellRunUntil([&] { return value(p) == want.p && value(q) == want.q; }, 2000))
                << "after Ctrl+Z: p " << value(p) << ", q " << value(q);
        }
        EXPECT_EQ(UndoDepth(), depth);
        pump(200);
        EXPECT_TRUE(PageBytes() == before) << "the page as it was before the steps";
    }
}

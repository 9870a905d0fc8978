// Commands that ask a question in a real modal window and go on after it, through the menus, the
// real boxes, the busy dialog and the pop-ups, in a page measuring degrees: the derivative, a new
// plotted function, the sound button, the calculator's values pop-up, the value page reached by
// its tab and trigonometric axes. Each loop's idle work leaves no page current; the command goes
// on in its own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/calcdlg.h"
#include "app/delaydlg.h"
#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/keyroute.h"
#include "app/mfsctrls.h"
#include "app/propsheet.h"
#include "app/shellapp.h"
#include "app/wxtext.h"
#include "calc/calccmd.h"
#include "calc/calcedit.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/expreval.h"
#include "dialogs/calcdlg.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/app/dialog_steps.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/sketch_snapshot.h"
#include "tools/menu.h"
#include "tools/menudirty.h"

namespace {

void pump(int ms) {
    ShellRunUntil([] { return false; }, ms);
}

// The derivative construction's genera: exact and approximate.
constexpr int kGenusExactDerivative = 58;
constexpr int kGenusApproximateDerivative = 59;

class ModalCommandsUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        CalcRadiansDeclinedReset();
        UsePixelsAndDegrees();
    }
    void TearDown() override {
        CalcRadiansDeclinedReset();
        CalcEdResetForTests();
        ShellSketchFixture::TearDown();
    }

    // The menu bar's entry of the kernel item whose text is text (access marks left out), chosen
    // as a click on it does; false when there is none or it is greyed. The command runs, with its
    // modal windows, before this returns.
    bool Choose(const char16_t* text) {
        MenuFlushUpdates();
        pump(50);
        for (int item = 0; item < kMenuItemCap; ++item) {
            if (!MenuItemAt(item)) continue;
            char16_t buffer[256] = {};
            MenuItemText(item, buffer, 256);
            std::u16string shown;
            for (const char16_t* c = buffer; *c && *c != u'\t'; ++c)
                if (*c != u'&') shown.push_back(*c);
            if (shown != text) continue;
            wxMenuItem* entry = app_->MainFrame()->GetMenuBar()->FindItem(
                CommandIdToToolkit(kCmdKernelFirst + item));
            if (!entry || !entry->IsEnabled()) return false;
            gtk_menu_item_activate(GTK_MENU_ITEM(entry->GetMenuItem()));
            return true;
        }
        return false;
    }
    // Runs steps inside the calculator's loop once it shows.
    void WhileCalculator(std::function<void(CCalcDialog*)> steps) {
        WhileReady([] { return CCalcDialog::Current() && DialogReady(CCalcDialog::Current()); },
                   [steps] { steps(CCalcDialog::Current()); });
    }
    // Types the notation into the calculator and confirms it with Enter.
    void TypeAndConfirm(CCalcDialog* d, const char* notation) {
        d->Entry()->SetFocus();
        pump(100);
        sim.Text(notation);
        pump(300);
        sim.Char(WXK_RETURN);
    }
    // A new function through "Nova funkcija...", typed in the real calculator.
    GObj* NewFunction(const char* notation) {
        const int before = Count([](GObj* o) { return IsFunction(o); });
        WhileCalculator([this, notation](CCalcDialog* d) { TypeAndConfirm(d, notation); });
        EXPECT_TRUE(Choose(u"Nova funkcija..."));
        ShellRunUntil([&] { return Count([](GObj* o) { return IsFunction(o); }) > before; }, 5000);
        return Newest([](GObj* o) { return IsFunction(o); });
    }
    static bool IsFunction(GObj* o) {
        return o->objClass == kClassCalc && CalcObjIsFunction(o) && o->constraint != kRowDerivative;
    }
    int Count(const std::function<bool(GObj*)>& is) const {
        int n = 0;
        for (GObj* o = Front()->firstObject; o; o = o->listNext) n += is(o) ? 1 : 0;
        return n;
    }
    GObj* Newest(const std::function<bool(GObj*)>& is) const {
        GObj* found = nullptr;
        for (GObj* o = Front()->firstObject; o; o = o->listNext)
            if (is(o)) found = o;
        return found;
    }
    void Select(std::initializer_list<GObj*> objects) {
        InFront([&] {
            SelClearSelection();
            for (GObj* o : objects) SelAddObject(o);
        });
        pump(50);
    }
    int AngleUnit() const { return Front()->settings.angleUnit; }
    // Ctrl+Z as the keyboard gives it to the sketch's view.
    void Undo() {
        ASSERT_TRUE(FocusFirstView());
        sim.Char('Z', wxMOD_CONTROL);
        pump(400);
    }
    // The name the next new function takes, read in the calculator, which is then left.
    std::u16string NextFunctionName() {
        std::u16string name;
        WhileCalculator([&](CCalcDialog* d) {
            name = CalcEd.name ? CalcEd.name : u"";
            d->EndModal(wxID_CANCEL);
        });
        EXPECT_TRUE(Choose(u"Nova funkcija..."));
        pump(200);
        return name;
    }
    wxUIActionSimulator sim;
};

// Graf > "Definiranje funkcije derivacije" of sin(x) asks for radians (alert 144): OK makes the
// exact derivative cos(x) in radians; Cancel keeps the degrees, where sin takes its argument in
// degrees and its derivative is pi/180 cos(x), shown as the approximation ("≈"). The program goes
// on, and one Ctrl+Z takes the derivative back with the degrees.
TEST_F(ModalCommandsUi, TheDerivativeOfASineAnsweredEitherWay) {
    for (int answer : {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL}) {
        SCOPED_TRACE(answer == GTK_RESPONSE_OK ? "U redu" : "Odustani");
        CalcRadiansDeclinedReset();
        GObj* f = NewFunction("sin(x");
        ASSERT_NE(f, nullptr);
        Select({f});
        BoxAnswerer boxes(std::vector<int>{answer});
        const int before = Count([](GObj* o) { return o->constraint == kRowDerivative; });
        ASSERT_TRUE(Choose(u"Definiranje funkcije derivacije"));
        ShellRunUntil(
            [&] { return Count([](GObj* o) { return o->constraint == kRowDerivative; }) > before; },
            5000);
        ASSERT_EQ(boxes.texts.size(), 1u);
        GObj* d = Newest([](GObj* o) { return o->constraint == kRowDerivative; });
        ASSERT_NE(d, nullptr);
        const bool radians = answer == GTK_RESPONSE_OK;
        EXPECT_EQ(AngleUnit(), radians ? 0 : 1);
        EXPECT_EQ(d->genus, radians ? kGenusExactDerivative : kGenusApproximateDerivative);
        const std::u16string caption = MfsTreePlainText(reinterpret_cast<TextObject*>(d)->tree);
        EXPECT_NE(caption.find(radians ? u" = " : u" ≈ "), std::u16string::npos)
            << WxFromWide(caption);
        // The slope of sin at x in the sketch's unit; the central difference of step 0.005
        // degrees keeps it to about 1e-9 of its size.
        const double scale = radians ? 1 : M_PI / 180;
        for (double x : {0.0, 1.0, 60.0, 135.0}) {
            double v = NAN;
            InFront([&] { EXPECT_TRUE(CalcEvalAt(d, &v, x)) << x; });
            EXPECT_NEAR(v, scale * std::cos(x * scale), 1e-8 * scale) << x;
        }
        InFront([] { EXPECT_EQ(SketchCheckInvariants(), ""); });
        Undo();
        EXPECT_EQ(Count([](GObj* o) { return o->constraint == kRowDerivative; }), before);
        EXPECT_EQ(AngleUnit(), 1) << "the degrees come back with the derivative";
    }
}

// A derivation stopped at its busy dialog's "Poništite" keeps the approximate derivative: the
// program goes on, and one Ctrl+Z takes it back. A single derivation ends quickly (the working
// program's length cap stops a runaway), so the command derives several long sums, each derived
// exactly but slowly (its 400 terms ordered), one after another under one busy dialog, to leave
// time for its Cancel. The sums are longer than the calculator takes: they are made directly.
TEST_F(ModalCommandsUi, ACancelledDerivationKeepsItsResult) {
    std::string sum;
    for (int k = 1; k <= 400; k++) sum += (k > 1 ? "+x^" : "x^") + std::to_string(k);
    std::vector<GObj*> functions;
    for (int i = 0; i < 10; i++) {
        InFront([&] { functions.push_back(calctest::MakeCaptionedFunction(sum, {})); });
        ASSERT_NE(functions.back(), nullptr);
    }
    InFront([&] {
        SelClearSelection();
        for (GObj* o : functions) SelAddObject(o);
    });
    pump(50);
    // The busy dialog shows after a second; its Cancel is clicked as a user does.
    bool cancelled = false;
    LoopSteps clicker(100, [&] {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* busy = dynamic_cast<DelayDialog*>(w);
            if (!busy || !busy->IsShown() || !busy->CancelButton()) continue;
            wxButton* button = busy->CancelButton();
            sim.MouseMove(button->ClientToScreen(wxPoint(button->GetSize().x / 2, 5)));
            pump(60);
            sim.MouseClick();
            cancelled = true;
            return false;
        }
        return true;
    });
    BoxAnswerer boxes;  // the interruption's own message, answered
    const int before = Count([](GObj* o) { return o->constraint == kRowDerivative; });
    ASSERT_TRUE(Choose(u"Definiranje funkcije derivacije"));
    ShellRunUntil(
        [&] { return Count([](GObj* o) { return o->constraint == kRowDerivative; }) > before; },
        10000);
    pump(300);
    EXPECT_TRUE(cancelled) << "the busy dialog showed its Cancel";
    EXPECT_EQ(
        Unwrapped(boxes.texts),
        std::vector<std::string>{"Deriviranje je prekinuto. Dobit će se približna derivacija."});
    GObj* d = Newest([](GObj* o) { return o->constraint == kRowDerivative; });
    ASSERT_NE(d, nullptr) << "the result is kept";
    EXPECT_EQ(d->genus, kGenusApproximateDerivative);
    InFront([] { EXPECT_EQ(SketchCheckInvariants(), ""); });
    Undo();
    EXPECT_EQ(Count([](GObj* o) { return o->constraint == kRowDerivative; }), before);
}

// Graf > "Nacrtajte novu funkciju..." of sin(x) in degrees asks for radians (alert 142): either
// answer plots f and leaves g for the next function; OK plots in radians and one Ctrl+Z takes the
// function back with the degrees.
TEST_F(ModalCommandsUi, ANewPlottedSineAnsweredEitherWay) {
    // The automatic names go on from one case to the next: an undone function keeps its name used.
    const struct {
        int answer;
        const char* name;
        const char16_t* next;
    } cases[] = {{GTK_RESPONSE_OK, "f", u"g"}, {GTK_RESPONSE_CANCEL, "g", u"h"}};
    for (const auto& [answer, name, next] : cases) {
        SCOPED_TRACE(answer == GTK_RESPONSE_OK ? "U redu" : "Odustani");
        CalcRadiansDeclinedReset();
        InFront([] {
            for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) SelAddObject(o);
        });
        if (Front()->firstObject) {
            ASSERT_TRUE(FocusFirstView());
            sim.Char(WXK_DELETE);
            pump(300);
        }
        InFront([] { CurrentSketch->settings.angleUnit = 1; });
        BoxAnswerer boxes(std::vector<int>{answer});
        WhileCalculator([this](CCalcDialog* d) { TypeAndConfirm(d, "sin(x"); });
        ASSERT_TRUE(Choose(u"Nacrtajte novu funkciju..."));
        ShellRunUntil(
            [&] { return Count([](GObj* o) { return o->constraint == kRowFunctionPlot; }) > 0; },
            5000);
        EXPECT_EQ(boxes.texts.size(), 1u);
        ASSERT_EQ(Count([](GObj* o) { return o->constraint == kRowFunctionPlot; }), 1) << "plotted";
        GObj* f = Newest([](GObj* o) { return IsFunction(o); });
        ASSERT_NE(f, nullptr);
        const std::string caption = calctest::CaptionPlainText(calctest::AsCalc(f)->text.tree);
        EXPECT_EQ(caption.rfind(std::string(name) + "(x) = ", 0), 0u) << caption;
        EXPECT_EQ(AngleUnit(), answer == GTK_RESPONSE_OK ? 0 : 1);
        EXPECT_EQ(NextFunctionName(), next);
        Undo();
        EXPECT_EQ(Count([](GObj* o) { return o->constraint == kRowFunctionPlot; }), 0);
        EXPECT_EQ(Count([](GObj* o) { return IsFunction(o); }), 0);
        EXPECT_EQ(AngleUnit(), 1) << "one step gives the degrees back";
    }
}

// The sound button over a degree sketch's tone asks for radians first; the function's caption
// keeps its name.
TEST_F(ModalCommandsUi, TheSoundQuestionKeepsTheFunctionsCaption) {
    GObj* f = NewFunction("sin(2*p*440*x");
    ASSERT_NE(f, nullptr);
    const std::string made = calctest::CaptionPlainText(calctest::AsCalc(f)->text.tree);
    EXPECT_EQ(made.rfind("f(x) = ", 0), 0u) << "[" << made << "]";
    Select({f});
    BoxAnswerer boxes(std::vector<int>{GTK_RESPONSE_OK});
    ASSERT_TRUE(Choose(u"Zvuk"));
    ShellRunUntil([&] { return !boxes.texts.empty(); }, 3000);
    pump(300);
    EXPECT_EQ(AngleUnit(), 0);
    const std::string caption = calctest::CaptionPlainText(calctest::AsCalc(f)->text.tree);
    EXPECT_EQ(caption.rfind("f(x) = ", 0), 0u) << "[" << caption << "]";
    InFront([] { EXPECT_EQ(SketchCheckInvariants(), ""); });
}

// In the calculator's values pop-up, the pointer over "m AB" highlights the segment in the sketch;
// Escape closes the pop-up and the highlight with it.
TEST_F(ModalCommandsUi, HoveringAValueHighlightsItsObject) {
    GObj* a = LabelledPoint(wxPoint(120, 200), u"A");
    GObj* b = LabelledPoint(wxPoint(320, 200), u"B");
    GObj* segment = nullptr;
    InFront([&] { segment = geomtest::Build(kRowSegment, {a, b}); });
    ASSERT_NE(segment, nullptr);
    Select({segment});
    ASSERT_TRUE(Choose(u"Duljina"));
    pump(300);
    GObj* measure = Front()->lastObject;
    ASSERT_NE(measure, segment) << "m AB is made";
    bool highlighted = false, shownWhileHot = false, clearedAfter = false;
    int itemsSeen = -1;
    // The view's back buffer, every pixel.
    auto pixels = [&] {
        std::vector<COLORREF> out;
        const plat::PixelView v = plattest::ViewOf(View()->core.port.backDC);
        for (int y = 0; y < v.height; ++y)
            for (int x = 0; x < v.width; ++x) out.push_back(plattest::RgbAt(v, x, y));
        return out;
    };
    std::vector<COLORREF> before, hot;
    WhileCalculator([&](CCalcDialog* d) {
        before = pixels();
        LoopSteps steps(100, [&] {
            CMfsMenu* menu = CMfsMenu::Shown();
            if (!menu || !menu->Window() || !menu->Window()->IsShown()) return true;
            itemsSeen = int(menu->Count());
            for (size_t i = 0; i < menu->Count(); ++i) {
                const wxRect r = menu->ItemScreenRect(i);
                if (r.IsEmpty()) continue;
                sim.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
                pump(200);
                if (measure->flags & 1) {
                    highlighted = true;
                    pump(200);
                    shownWhileHot = true;
                    InFront([] { ViewPaintRefresh(1); });
                    hot = pixels();
                    sim.Char(WXK_ESCAPE);
                    return false;
                }
            }
            sim.Char(WXK_ESCAPE);
            return false;
        });
        wxWindow* button = DlgControl(d, kCalcDlgValues);
        sim.MouseMove(button->ClientToScreen(wxPoint(button->GetSize().x / 2, 5)));
        pump(80);
        sim.MouseClick();
        ShellRunUntil([] { return !CMfsMenu::Shown(); }, 5000);
        pump(200);
        clearedAfter = (measure->flags & 1) == 0;
        d->EndModal(wxID_CANCEL);
    });
    ASSERT_TRUE(Choose(u"Računalo…"));
    pump(300);
    EXPECT_TRUE(highlighted) << "the pointer over m AB highlights it; items " << itemsSeen;
    EXPECT_TRUE(shownWhileHot);
    EXPECT_FALSE(before.empty());
    EXPECT_TRUE(hot != before) << "the highlight shows in the view";
    EXPECT_TRUE(clearedAfter) << "Escape clears the highlight";
    InFront([] { EXPECT_EQ(SketchCheckInvariants(), ""); });
}

// An angle parameter's value page, reached by its tab, shows the sketch's unit.
TEST_F(ModalCommandsUi, TheValuePageByItsTabShowsTheUnit) {
    GObj* parameter = nullptr;
    InFront([&] {
        parameter = calctest::MakeParameter(30, 1, kCalcGenusAngleParam);
        if (parameter) GObjRecompute(parameter, nullptr, 1);
    });
    ASSERT_NE(parameter, nullptr);
    Select({parameter});
    std::u16string unit = u"(no page)";
    bool reached = false;
    WhileReady([] { return DialogReady(dynamic_cast<CPropDlg*>(OpenFrameworkDialog())); },
               [&] {
                   auto* sheet = dynamic_cast<CPropDlg*>(OpenFrameworkDialog());
                   wxNotebook* book = sheet->Book();
                   // The value page: the one with the unit's label (1289). Reached as its tab
                   // does, with the notebook's change events.
                   int page = -1;
                   for (size_t i = 0; i < book->GetPageCount(); ++i)
                       if (DlgControl(book->GetPage(i), 1289)) page = int(i);
                   if (page >= 0) {
                       book->SetSelection(size_t(page));
                       pump(300);
                       reached = book->GetSelection() == page;
                       if (wxWindow* label = DlgControl(book->GetPage(size_t(page)), 1289))
                           unit = WxToWide(label->GetLabel());
                   }
                   sheet->EndModal(wxID_CANCEL);
               });
    ASSERT_TRUE(Choose(u"Svojstva..."));
    pump(300);
    EXPECT_TRUE(reached);
    EXPECT_EQ(unit, u"stupnjevi") << "the unit shows on the page reached by its tab";
}

// The trigonometric axes' question (alert 143) switches to radians, and the shown angle is
// measured again in radians.
TEST_F(ModalCommandsUi, TheTrigAxesQuestionRecomputesAShownAngle) {
    GObj* a = LabelledPoint(wxPoint(300, 100), u"A");
    GObj* b = LabelledPoint(wxPoint(200, 200), u"B");
    GObj* c = LabelledPoint(wxPoint(300, 200), u"C");
    Select({a, b, c});
    ASSERT_TRUE(Choose(u"Kut"));
    pump(300);
    GObj* angle = Front()->lastObject;
    ASSERT_NE(angle, nullptr);
    const double degrees = calctest::AsCalc(angle)->part.num.value;
    EXPECT_NEAR(degrees, 45, 1e-6);
    Select({});
    ASSERT_TRUE(Choose(u"Definirajte koordinatni sustav"));
    pump(300);
    Select({});
    BoxAnswerer boxes(std::vector<int>{GTK_RESPONSE_YES});
    ASSERT_TRUE(Choose(u"Trigonometrijska os") || Choose(u"Trigonometrijske osi"));
    ShellRunUntil([&] { return !boxes.texts.empty(); }, 3000);
    pump(300);
    EXPECT_EQ(AngleUnit(), 0);
    EXPECT_NEAR(calctest::AsCalc(angle)->part.num.value, 0.7853981633974483, 1e-6)
        << "the angle is measured again in radians";
    InFront([] { EXPECT_EQ(SketchCheckInvariants(), ""); });
}

}  // namespace

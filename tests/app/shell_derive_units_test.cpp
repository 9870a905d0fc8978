// Derivatives follow the sketch's angle unit: sin, Arctg and cos(2x) derived in radians, then the
// unit set to degrees in "Postavke..." (its angle list changed by keys, OK clicked): each
// derivative is derived again and gives the slope in degrees; set back to radians, the exact
// derivatives return.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/mfsctrls.h"
#include "app/propsheet.h"
#include "app/shellapp.h"
#include "app/wxtext.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/expreval.h"
#include "docfile/prefmodel.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/key_typing.h"
#include "tests/support/shell_fixture.h"
#include "text/mfsnode.h"
#include "tools/menu.h"
#include "tools/menudirty.h"

namespace {

constexpr int kAngleUnitList = 1111;
constexpr int kOk = 1;
constexpr int kDeriveExecute = 51;
constexpr uint32_t kKeyUp = 0xff52, kKeyDown = 0xff54;
constexpr int kRadians = 0, kDegrees = 1;

// A source and its slope by hand in radians and in degrees (where the trigonometric functions
// take and give degrees).
struct UnitCase {
    const char* notation;
    double (*radians)(double x);
    double (*degrees)(double x);
};

constexpr double kDegree = M_PI / 180;

const std::vector<UnitCase>& UnitCases() {
    static const std::vector<UnitCase> cases = {
        {"sin(x)", [](double x) { return std::cos(x); },
         [](double x) { return kDegree * std::cos(x * kDegree); }},
        {"Arctg(x)", [](double x) { return 1 / (1 + x * x); },
         [](double x) { return 1 / kDegree / (1 + x * x); }},
        {"cos(2*x)", [](double x) { return -2 * std::sin(2 * x); },
         [](double x) { return -2 * kDegree * std::sin(2 * x * kDegree); }},
    };
    return cases;
}

class DeriveFollowsAngleUnit : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        saved_ = KernelPrefs;
        InFront([] { SketchCurrentSettings()->angleUnit = kRadians; });
    }
    void TearDown() override {
        KernelPrefs = saved_;
        ShellSketchFixture::TearDown();
    }
    // "Definiranje funkcije derivacije" on the function; the derivative it made.
    GObj* Derive(GObj* f) {
        InFront([f] {
            SelClearSelection();
            SelAddObject(f);
        });
        const int item = KernelItemOfExecute(kDeriveExecute);
        EXPECT_GE(item, 0);
        RunKernelItem(item, 400);
        GObj* found = nullptr;
        InFront([&] {
            for (GObj* o = Front()->firstObject; o; o = o->listNext)
                if (o->objClass == kClassCalc && GObjListAt(o->parents, 0) == f) found = o;
        });
        return found;
    }
    // "Postavke...": on the units page the angle list takes the focus and the key moves its
    // choice one row (radians, degrees, directed degrees); OK. The list's choice after the key.
    int SetAngleUnitByKey(uint32_t key) {
        int chosen = -1;
        WhileDialogOpen([&] {
            auto* sheet = dynamic_cast<CDVNPropSheet*>(OpenFrameworkDialog());
            ASSERT_NE(sheet, nullptr);
            sheet->Book()->SetSelection(0);
            DialogPump(200);
            DVNPropPage* units = sheet->ActivePage();
            ASSERT_NE(units, nullptr);
            auto* list = dynamic_cast<wxComboBox*>(DlgControl(units, kAngleUnitList));
            ASSERT_NE(list, nullptr);
            const int before = list->GetSelection();
            list->SetFocus();
            ASSERT_TRUE(ShellRunUntil(
                [&] {
                    for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
                        if (w == list) return true;
                    return false;
                },
                3000))
                << "the angle list has the focus";
            KeyTyping::Press(key);
            ShellRunUntil([&] { return list->GetSelection() != before; }, 3000);
            chosen = list->GetSelection();
            DialogClick(sim_, DlgControl(sheet, kOk), false);
        });
        int item = 0;
        ShellRunUntil([&] { return (item = MenuBarItemWithText("Postavke...")) != 0; }, 5000);
        EXPECT_NE(item, 0);
        wxCommandEvent event(wxEVT_MENU, item);
        event.SetEventObject(app_->MainFrame());
        app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
        Settle(300);
        return chosen;
    }
    std::string Caption(GObj* obj) {
        return std::string(
            WxFromWide(MfsTreePlainText(reinterpret_cast<TextObject*>(obj)->tree)).utf8_str());
    }
    // Each derivative against its slope by hand: "=" with the radian closed form to rounding, or
    // "≈" whose central difference keeps the slope in degrees to 1e-5 of it.
    void ExpectSlopes(const std::vector<GObj*>& derivatives, bool degrees, const char* step) {
        SCOPED_TRACE(step);
        for (size_t i = 0; i < derivatives.size(); ++i) {
            const UnitCase& c = UnitCases()[i];
            GObj* d = derivatives[i];
            SCOPED_TRACE(c.notation);
            EXPECT_EQ(d->genus, degrees ? 59 : 58) << Caption(d);
            EXPECT_NE(Caption(d).find(degrees ? "≈" : " = "), std::string::npos) << Caption(d);
            for (double x : {-1.5, 0.0, 0.3, 2.0, 60.0}) {
                double got = NAN;
                bool defined = false;
                InFront([&] { defined = CalcEvalAt(d, &got, x); });
                ASSERT_TRUE(defined) << x;
                const double want = degrees ? c.degrees(x) : c.radians(x);
                EXPECT_NEAR(got, want, (degrees ? 1e-5 : 1e-12) * std::max(1.0, std::fabs(want)))
                    << "at " << x;
            }
        }
    }
    wxUIActionSimulator sim_;
    KernelPrefsRecord saved_{};
};

}  // namespace

TEST_F(DeriveFollowsAngleUnit, DerivativesMadeInRadiansFollowToDegreesAndBack) {
    std::vector<GObj*> derivatives;
    for (const UnitCase& c : UnitCases()) {
        GObj* f = nullptr;
        InFront([&] { f = calctest::MakeCaptionedFunction(c.notation, {}); });
        ASSERT_NE(f, nullptr) << c.notation;
        GObj* d = Derive(f);
        ASSERT_NE(d, nullptr) << c.notation;
        derivatives.push_back(d);
    }
    ExpectSlopes(derivatives, false, "derived in radians");

    EXPECT_EQ(SetAngleUnitByKey(kKeyDown), kDegrees);
    ASSERT_EQ(Front()->settings.angleUnit, kDegrees);
    ExpectSlopes(derivatives, true, "in degrees");

    EXPECT_EQ(SetAngleUnitByKey(kKeyUp), kRadians);
    ASSERT_EQ(Front()->settings.angleUnit, kRadians);
    ExpectSlopes(derivatives, false, "back in radians");
}

// The unit a parameter's value page names: an angle parameter's in the sketch's angle unit
// ("stupnjevi", "radijani"), a distance parameter's in its distance unit, whether the page is
// reached by a click on its tab (loaded from the toolkit's page change, with no sketch current)
// or shown as the sheet opens (the sheet reopens on the page it closed on). Real sheet opened
// from the menu bar, real clicks.
#include <gtest/gtest.h>
#include <wx/notebook.h>

#include <string>

#include "app/propsheet.h"
#include "app/wxtext.h"
#include "calc/calcobj.h"
#include "calc/calctoken.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "tests/app/dialog_steps.h"
#include "tests/app/propsheet_fixture.h"
#include "tests/app/propsheet_steps.h"
#include "tests/support/calc_fixture.h"

namespace {

constexpr int kObjectPage = 167;  // the object page's template
constexpr int kValuePage = 170;   // the value page's template
constexpr int kUnitLabel = 1289;  // the value page's unit, right of the parameter's value

// What one sheet showed: the page it opened on, the page shown when the unit was read, the unit.
struct Shown {
    int openedOn = -1;
    int readOn = -1;
    bool unitOnScreen = false;
    std::u16string unit;
};

class PropValueUnitUi : public PropPagesUi {
  protected:
    // Opens obj's sheet through the menu; byTab: the value page is then reached by a click on
    // its tab. Reads the unit the value page shows and closes the sheet with Poništite.
    bool readUnit(GObj* obj, bool byTab, Shown* shown) {
        bool done = false;
        whileOpen([&] {
            CPropDlg* d = ShownPropSheet();
            ASSERT_NE(d, nullptr);
            ASSERT_NE(d->ActivePage(), nullptr);
            shown->openedOn = d->ActivePage()->TemplateId();
            if (byTab) {
                const wxPoint tab = PropSheetTabPoint(d, kValuePage);
                ASSERT_NE(tab, wxDefaultPosition) << "the value page's tab is on screen";
                sim.MouseMove(tab);
                DialogPump(100);
                sim.MouseClick();
                ShellRunUntil(
                    [&] { return d->ActivePage() && d->ActivePage()->TemplateId() == kValuePage; },
                    3000);
            }
            DVNPropPage* page = d->ActivePage();
            ASSERT_NE(page, nullptr);
            shown->readOn = page->TemplateId();
            if (wxWindow* label = DlgControl(page, kUnitLabel)) {
                shown->unitOnScreen = label->IsShownOnScreen();
                shown->unit = WxToWide(label->GetLabel());
            }
            click(DlgControl(d, 2));
            done = true;
        });
        chooseProperties(obj);
        return ShellRunUntil([&] { return done && !ShownPropSheet(); }, 8000);
    }
};

TEST_F(PropValueUnitUi, TheValuePageNamesTheSketchsUnitByItsTabAndWhenOpenedOnIt) {
    const struct {
        const char* what;
        int genus;
        int angleUnit;     // 0 radians, 1 degrees, 2 directed degrees
        int distanceUnit;  // 0 pixels, 1 centimetres, 2 inches
        const char16_t* unit;
    } rows[] = {
        {"angle, degrees", kCalcGenusAngleParam, 1, 1, u"stupnjevi"},
        {"angle, radians", kCalcGenusAngleParam, 0, 2, u"radijani"},
        {"distance, centimetres", kCalcGenusDistanceParam, 1, 1, u"cm"},
        {"distance, inches", kCalcGenusDistanceParam, 0, 2, u"inči"},
        {"distance, pixels", kCalcGenusDistanceParam, 1, 0, u"pikseli"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        GObj* parameter = nullptr;
        InFront([&] {
            Doc()->Front()->settings.angleUnit = row.angleUnit;
            Doc()->Front()->settings.distanceUnit = row.distanceUnit;
            parameter = calctest::MakeParameter(2, 1, row.genus);
            if (parameter) GObjRecompute(parameter, nullptr, 1);
        });
        ASSERT_NE(parameter, nullptr);
        // The sheet opens on its object page while no page is remembered.
        PropModelReset();
        Shown byTab;
        ASSERT_TRUE(readUnit(parameter, true, &byTab));
        EXPECT_EQ(byTab.openedOn, kObjectPage);
        EXPECT_EQ(byTab.readOn, kValuePage);
        EXPECT_TRUE(byTab.unitOnScreen);
        EXPECT_EQ(byTab.unit, row.unit) << "reached by its tab";
        // The sheet closed on the value page: the next one opens on it.
        Shown opened;
        ASSERT_TRUE(readUnit(parameter, false, &opened));
        EXPECT_EQ(opened.openedOn, kValuePage);
        EXPECT_TRUE(opened.unitOnScreen);
        EXPECT_EQ(opened.unit, row.unit) << "opened on the page";
    }
}

}  // namespace

// The preferences from the real menu and the recent fonts in the real format bar: the sheet opens
// from "Postavke...", a unit changed and confirmed reaches the page and the preferences, Cancel
// leaves both; a font used joins the format bar's face list at once.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/bars.h"
#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/menubuild.h"
#include "app/mfsctrls.h"
#include "app/propsheet.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "calc/calcobj.h"
#include "docfile/prefmodel.h"
#include "docfile/recentfonts.h"
#include "draw/fonttable.h"
#include "draw/viewpaint.h"
#include "geometry/textobj.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tools/menudirty.h"

namespace {

constexpr int kDistanceUnitList = 1110;
constexpr int kOk = 1;
constexpr int kCancel = 2;

class DocSettingsUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        saved_ = KernelPrefs;
    }
    void TearDown() override {
        KernelPrefs = saved_;
        ShellSketchFixture::TearDown();
    }
    // Chooses a menu item as the menu bar does.
    void choose(int id) const {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(app_->MainFrame());
        app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
    }
    // Opens the sheet from "Postavke...", sets the distance unit on the units page, ticks "Nove
    // sketcheve" and ends with button (OK's control 1 or Cancel's 2).
    std::string runSheet(int unit, int button) {
        std::string title;
        WhileDialogOpen([&] {
            auto* sheet = dynamic_cast<CDVNPropSheet*>(OpenFrameworkDialog());
            ASSERT_NE(sheet, nullptr);
            title = sheet->GetTitle().utf8_string();
            sheet->Book()->SetSelection(0);
            DialogPump(200);
            DVNPropPage* units = sheet->ActivePage();
            ASSERT_NE(units, nullptr);
            auto* list = dynamic_cast<wxItemContainer*>(DlgControl(units, kDistanceUnitList));
            ASSERT_NE(list, nullptr);
            list->SetSelection(unit);
            auto* both = DlgControl(units, kPrefNewSketches);
            ASSERT_NE(both, nullptr);
            DialogClick(sim_, both);
            DialogClick(sim_, DlgControl(sheet, button), false);
        });
        // The menus are filled by the shell's first updates, which a loaded machine runs late.
        int item = 0;
        ShellRunUntil([&] { return (item = MenuBarItemWithText("Postavke...")) != 0; }, 5000);
        EXPECT_NE(item, 0);
        choose(item);
        Settle(300);
        return title;
    }
    wxUIActionSimulator sim_;
    KernelPrefsRecord saved_{};
};

TEST_F(DocSettingsUi, PostavkeFromTheMenuSetsTheUnitOfThePageAndOfNewPages) {
    InFront([] { SketchCurrentSettings()->distanceUnit = 0; });
    KernelPrefs.settings.distanceUnit = 0;
    EXPECT_EQ(runSheet(1, kOk), "Postavke");
    EXPECT_EQ(Front()->settings.distanceUnit, 1);
    EXPECT_EQ(KernelPrefs.settings.distanceUnit, 1);
    // The sheet's records are gone; the units page is the one to reopen on.
    for (FieldDescriptor* r : PrefRecord.pages) EXPECT_EQ(r, nullptr);
    EXPECT_EQ(PrefLastPage, 0);
}

// A distance of two points 100 pixels apart reads in centimetres once the sheet switches the page
// to them: its caption says so and the view shows the new caption.
TEST_F(DocSettingsUi, CentimetresShowALengthInCentimetresInTheView) {
    InFront([] { SketchCurrentSettings()->distanceUnit = 0; });
    KernelPrefs.settings.distanceUnit = 0;
    GObj* a = LabelledPoint(wxPoint(120, 200), u"A");
    GObj* b = LabelledPoint(wxPoint(220, 200), u"B");
    GObj* distance = nullptr;
    InFront([&] {
        distance = SceneMake(44, {a, b});
        ASSERT_NE(distance, nullptr);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_NE(distance, nullptr);
    Settle(300);
    auto caption = [&] { return MfsTreePlainText(reinterpret_cast<TextObject*>(distance)->tree); };
    const std::u16string before = caption();
    EXPECT_EQ(before.find(u"cm"), std::u16string::npos) << WxFromWide(before).utf8_string();
    const wxImage shownBefore = ScreenCapture(View()->canvas);

    EXPECT_EQ(runSheet(1, kOk), "Postavke");
    Settle(300);
    const std::u16string after = caption();
    EXPECT_NE(after.find(u"cm"), std::u16string::npos) << WxFromWide(after).utf8_string();
    double value = 0;
    InFront([&] { ASSERT_EQ(CalcObjValue(distance, &value), 1); });
    EXPECT_NEAR(value, 100 / 37.79527559055118, 0.01);
    EXPECT_TRUE(after.find(u"2.65") != std::u16string::npos ||
                after.find(u"2,65") != std::u16string::npos)
        << WxFromWide(after).utf8_string();
    // The caption's pixels on screen changed with its text.
    const wxImage shownAfter = ScreenCapture(View()->canvas);
    const Rect16 w = Front()->window;
    const Rect16 r = distance->bounds;
    int changed = 0;
    for (int y = std::max(0, r.top - w.top); y < std::min(shownAfter.GetHeight(), r.bottom - w.top);
         ++y)
        for (int x = std::max(0, r.left - w.left);
             x < std::min(shownAfter.GetWidth(), r.right - w.left); ++x)
            changed += shownBefore.GetRed(x, y) != shownAfter.GetRed(x, y) ||
                       shownBefore.GetGreen(x, y) != shownAfter.GetGreen(x, y);
    EXPECT_GT(changed, 10);
}

// The document walk the preferences use (the fading start, the back end's refresh): every open
// document in tab order, each with its front page and the caller's data.
TEST_F(DocSettingsUi, TheShellWalksEveryOpenDocumentInTabOrder) {
    CDVNAppDoc* first = Doc();
    auto* second =
        static_cast<CDVNAppDoc*>(app_->DocManager()->CreateDocument(wxString(), wxDOC_NEW));
    ASSERT_NE(second, nullptr);
    Settle(500);
    struct Visit {
        DocRecord* doc;
        SketchRecord* front;
        void* user;
    };
    std::vector<Visit> visits;
    UiForEachDocument(
        [](DocRecord* doc, SketchRecord* front, void* user) {
            static_cast<std::vector<Visit>*>(user)->push_back({doc, front, user});
            return 1;
        },
        &visits);
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[0].doc, first->core.kdoc);
    EXPECT_EQ(visits[1].doc, second->core.kdoc);
    for (const Visit& v : visits) {
        EXPECT_EQ(v.front, v.doc->frontPage);
        EXPECT_NE(v.front, nullptr);
        EXPECT_EQ(v.user, &visits);
    }
    MarkDocumentSaved(second);
}

TEST_F(DocSettingsUi, CancelLeavesThePageAndThePreferences) {
    InFront([] { SketchCurrentSettings()->distanceUnit = 2; });
    KernelPrefs.settings.distanceUnit = 2;
    const KernelPrefsRecord before = KernelPrefs;
    EXPECT_EQ(runSheet(1, kCancel), "Postavke");
    EXPECT_EQ(Front()->settings.distanceUnit, 2);
    EXPECT_EQ(std::memcmp(&KernelPrefs, &before, sizeof before), 0);
}

// Shift gives the advanced sheet from the same row; it opens on the page it closed on.
TEST_F(DocSettingsUi, NapredneFromTheShiftedRowReopensOnThePageLeft) {
    auto runAdvanced = [&](int page) {
        std::string title, opened;
        size_t tabs = 0;
        WhileDialogOpen([&] {
            auto* sheet = dynamic_cast<CDVNPropSheet*>(OpenFrameworkDialog());
            ASSERT_NE(sheet, nullptr);
            title = sheet->GetTitle().utf8_string();
            tabs = sheet->Book()->GetPageCount();
            opened =
                sheet->Book()->GetPageText(size_t(sheet->Book()->GetSelection())).utf8_string();
            if (page >= 0) sheet->Book()->SetSelection(size_t(page));
            DialogPump(200);
            DialogClick(sim_, DlgControl(sheet, kOk), false);
        });
        InFront([] {
            MenuSetShiftState(1);
            MenuFlushUpdates();
        });
        const int item = MenuBarItemWithText("Napredne postavke...");
        EXPECT_NE(item, 0);
        choose(item);
        Settle(300);
        InFront([] {
            MenuSetShiftState(0);
            MenuFlushUpdates();
        });
        EXPECT_EQ(title, "Napredne postavke");
        EXPECT_EQ(tabs, 3u);
        return opened;
    };
    PrefLastPage = 0;
    EXPECT_EQ(runAdvanced(2), "Izvoz");  // first opening: the first advanced page
    EXPECT_EQ(PrefLastPage, 6);
    EXPECT_EQ(runAdvanced(-1), "Sustav");
}

// Asked for the system page (argument 2), the advanced sheet opens on "Sustav" whatever page was
// left last, and after Cancel it is the page remembered for the next opening.
TEST_F(DocSettingsUi, AskedForTheSystemPageTheAdvancedSheetOpensOnSustav) {
    PrefLastPage = 4;  // "Izvoz" was left last
    std::string title, opened;
    WhileDialogOpen([&] {
        auto* sheet = dynamic_cast<CDVNPropSheet*>(OpenFrameworkDialog());
        ASSERT_NE(sheet, nullptr);
        title = sheet->GetTitle().utf8_string();
        opened = sheet->Book()->GetPageText(size_t(sheet->Book()->GetSelection())).utf8_string();
        DialogClick(sim_, DlgControl(sheet, kCancel), false);
    });
    InFront([] { PrefApplyAll(2); });
    Settle(300);
    EXPECT_EQ(title, "Napredne postavke");
    EXPECT_EQ(opened, "Sustav");
    EXPECT_EQ(PrefLastPage, 6);
}

// A resolution of 0 typed into "Sustav" and confirmed with OK is refused with the range message:
// the sheet stays, the field holds the nearer bound with the focus on it, and nothing waits for the
// next start. 120 and OK then close the sheet; the resolution in use waits for the next start.
TEST_F(DocSettingsUi, AResolutionOutOfRangeIsRefusedOnOkAtTheNearerBound) {
    constexpr int kResolutionEdit = 1253;
    // The page shows the resolution in the unit of the front page: pixels per inch.
    InFront([] { SketchCurrentSettings()->distanceUnit = 2; });
    KernelPrefs.settings.distanceUnit = 2;
    KernelPrefs.resolution = KernelPrefs.nextResolution = 96;
    std::string typed, shownAfter;
    bool openAfter = false, focusedAfter = false, done = false;
    size_t boxesOnOk = 0;
    int nextWhileOpen = 0;
    BoxAnswerer boxes;
    WhileDialogOpen([&] {
        auto* sheet = dynamic_cast<CDVNPropSheet*>(OpenFrameworkDialog());
        ASSERT_NE(sheet, nullptr);
        DVNPropPage* page = sheet->ActivePage();
        ASSERT_NE(page, nullptr);
        auto* edit = dynamic_cast<wxTextCtrl*>(DlgControl(page, kResolutionEdit));
        ASSERT_NE(edit, nullptr);
        DialogRetype(sim_, edit, "0");
        typed = edit->GetValue().utf8_string();
        DialogClick(sim_, DlgControl(sheet, kOk), false);
        ShellRunUntil([&] { return !boxes.texts.empty() || !sheet->IsShown(); }, 3000);
        DialogPump(300);
        boxesOnOk = boxes.texts.size();
        openAfter = sheet->IsShown();
        focusedAfter = wxWindow::FindFocus() == edit;
        shownAfter = edit->GetValue().utf8_string();
        nextWhileOpen = KernelPrefs.nextResolution;
        if (openAfter && boxesOnOk == 1) {
            DialogRetype(sim_, edit, "120");
            DialogClick(sim_, DlgControl(sheet, kOk), false);
        } else if (sheet->IsShown()) {
            DialogClick(sim_, DlgControl(sheet, kCancel), false);
        }
        done = true;
    });
    InFront([] { PrefApplyAll(2); });
    ASSERT_TRUE(ShellRunUntil([&] { return done && boxes.texts.size() >= 2; }, 5000));
    Settle(200);
    EXPECT_EQ(typed, "0");
    ASSERT_EQ(boxesOnOk, 1u);
    const std::vector<std::string> texts = Unwrapped(boxes.texts);
    EXPECT_EQ(texts[0], "Upišite vrijednost između 48 i 960.");
    EXPECT_TRUE(openAfter);
    EXPECT_TRUE(focusedAfter);
    EXPECT_EQ(shownAfter, "48");
    EXPECT_EQ(nextWhileOpen, 96);
    // The second box is the restart notice of the good value.
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_EQ(KernelPrefs.nextResolution, 120);
    EXPECT_EQ(KernelPrefs.resolution, 96);
}

class RecentFontsUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        RecentListResetForTest();
    }
    void TearDown() override {
        RecentListResetForTest();
        ShellSketchFixture::TearDown();
    }
};

TEST_F(RecentFontsUi, AFontUsedLeadsTheFormatBarsFaceList) {
    CFormatBar* bar = static_cast<CMainFrame*>(app_->MainFrame())->FormatBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_GT(FontTableCount(), 3);
    const size_t before = bar->FontRows().size();
    // Table index 3 (FontEntryAt counts from 1).
    const std::u16string face = FontEntryAt(3 + 1)->face;
    ASSERT_FALSE(face.empty());
    // The font menu's choice records the font; the bar hears of it and refills at once.
    RecentListAdd(FontEntryAt(3 + 1), 3, 3);
    Settle(100);
    ASSERT_EQ(bar->FontRows().size(), before + 2);  // the recent font and the separator
    EXPECT_EQ(bar->FontRows()[0].face, face);
    EXPECT_EQ(bar->FontRows()[0].index, 3);
    EXPECT_EQ(bar->FontRows()[1].index, -1);
    EXPECT_EQ(bar->FontBox()->GetString(0), WxFromWide(face));
    // Using it again changes nothing.
    RecentListAdd(FontEntryAt(3 + 1), 3, 3);
    EXPECT_EQ(bar->FontRows().size(), before + 2);
}

}  // namespace

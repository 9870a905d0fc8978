// The tools folder in the real window: the program started with the tools-folder switch scans
// the folder, and holding the palette's custom-tool button pops up the custom-tools menu with the
// folder's documents; a tool chosen there is used with two clicks in the view; Shift offers to
// ignore the folder.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/menubuild.h"
#include "app/palettebar.h"
#include "app/shellapp.h"
#include "app/wxmenus.h"
#include "app/wxtext.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"
#include "tools/toollib.h"
#include "tools/toollist.h"

namespace {

namespace fs = std::filesystem;

// The labels of a pop-up's items, "-" for a separator, submenus as "title>", disabled in brackets.
std::vector<std::string> Labels(wxMenu* menu) {
    std::vector<std::string> out;
    if (!menu) return out;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator()) {
            out.push_back("-");
            continue;
        }
        std::string text = item->GetItemLabelText().utf8_string();
        if (item->IsSubMenu()) text += ">";
        if (item->IsCheckable() && item->IsChecked()) text = "*" + text;
        if (!item->IsEnabled()) text = "(" + text + ")";
        out.push_back(text);
    }
    return out;
}

wxMenu* ShownPopup() {
    auto* menus = dynamic_cast<WxMenuBackend*>(MenuBarBackend());
    return menus && DocMenuPopupShown() ? menus->MenuOf(DocMenuPopupShown()) : nullptr;
}

class ToolsFolderUi : public ShellFixture {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("dv-alati-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "pod");
        const fs::path sample(DV_SAMPLE_TOOLS_PATH);
        fs::copy_file(sample, folder_ / "Primjeri alata.dvn");
        fs::copy_file(sample, folder_ / "pod" / "Drugi.DVN");
        if (std::FILE* f = std::fopen((folder_ / "los.dvn").c_str(), "wb")) {
            std::fputs("nije dokument", f);
            std::fclose(f);
        }
        ShellFixture::SetUp();
        ASSERT_TRUE(ShellRunUntil(
            [this] {
                return Bar() && Bar()->IsShownOnScreen() && !Bar()->Buttons().empty() &&
                       !ToolFolderScanProgress().running;
            },
            8000));
        ASSERT_TRUE(FocusFirstView());
    }
    void TearDown() override {
        MarkDocumentSaved();
        ShellFixture::TearDown();
        KernelPrefs.toolsFolder[0] = 0;
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    std::vector<std::string> Arguments() override { return {"-t", folder_.string()}; }
    CMainFrame* Frame() const { return dynamic_cast<CMainFrame*>(app_->MainFrame()); }
    DVNToolBar* Bar() const { return Frame() ? Frame()->Palette() : nullptr; }
    wxPoint CustomButton() {
        for (size_t i = 0; i < Bar()->Buttons().size(); ++i)
            if (Bar()->Buttons()[i].tool == kToolCustomButton) {
                const wxRect r = Bar()->ButtonRect(int(i));
                return Bar()->ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
            }
        return wxDefaultPosition;
    }
    // Holds the custom-tool button (with Shift when asked) until the pop-up shows, reads it, then
    // presses the keys; the labels seen.
    std::vector<std::string> HoldAndChoose(const std::vector<int>& keys, bool shift = false) {
        std::vector<std::string> seen;
        bool done = false;
        wxUIActionSimulator sim;
        sim.MouseMove(CustomButton());
        Settle(150);
        if (shift) sim.KeyDown(WXK_SHIFT);
        wxTimer t;
        t.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!ShownPopup()) return;  // not yet: the timer fires again
            t.Stop();
            seen = Labels(ShownPopup());
            wxUIActionSimulator s;
            if (shift) s.KeyUp(WXK_SHIFT);
            s.MouseUp();
            wxMilliSleep(100);
            for (int key : keys) {
                s.Char(key);
                wxMilliSleep(150);
            }
            done = true;
        });
        t.Start(100);
        sim.MouseDown();
        EXPECT_TRUE(ShellRunUntil([&] { return done && !DocMenuPopupShown(); }, 6000));
        t.Stop();
        if (shift) sim.KeyUp(WXK_SHIFT);
        Settle(300);
        return seen;
    }
    void ClickAt(wxPoint p) {
        wxUIActionSimulator sim;
        sim.MouseMove(View()->canvas->ClientToScreen(p));
        Settle(100);
        sim.MouseClick();
        Settle(300);
    }
    bool InkedNear(wxPoint p) {
        const COLORREF white = RGB(255, 255, 255);
        return plattest::InkedAround(plattest::ViewOf(View()->core.port.backDC), p.x, p.y, 2,
                                     white) > 0;
    }
    fs::path folder_;
};

}  // namespace

TEST_F(ToolsFolderUi, TheFoldersToolsArePoppedUpChosenAndUsed) {
    ASSERT_EQ(ToolLibraryEntryCount(), 2);
    EXPECT_EQ(ToolFolderScanProgress().failed, 1);  // the damaged file
    // The pop-up: the commands, the folder heading and both documents as submenus. Down walks
    // the enabled items: options, script, "Primjeri alata"; Right opens it on its first tool.
    const std::vector<std::string> seen =
        HoldAndChoose({WXK_DOWN, WXK_DOWN, WXK_DOWN, WXK_RIGHT, WXK_RETURN});
    const std::vector<std::string> expected = {
        "(Kreirajte novi alat...)", "Mogućnosti alata...", "Pokažite skriptu", "-",
        "(-- Mapa s alatima --)",   "Primjeri alata>",     "Drugi>",           "-",
        "Odaberite mapu Alata…"};
    EXPECT_EQ(seen, expected);
    ASSERT_NE(ToolCustomDoc, nullptr);
    EXPECT_EQ(std::u16string(ToolCustomDoc->title), u"Simetrala dužine");
    EXPECT_EQ(ToolCurrentId, kToolCustomInUse);
    ASSERT_NE(ToolCustomList, nullptr);
    int entry = -1;
    for (int i = 0; i < ToolLibraryEntryCount(); ++i)
        if (ToolLibraryEntryAt(i)->list == ToolCustomList) entry = i;
    ASSERT_GE(entry, 0);
    EXPECT_EQ(std::u16string(ToolLibraryEntryAt(entry)->name), u"Primjeri alata");
    // Two clicks: the segment, its midpoint and the perpendicular there.
    const wxPoint a(120, 100), b(320, 200);
    ClickAt(a);
    ClickAt(b);
    SketchRecord* front = FrontSketch;
    ASSERT_TRUE(ShellRunUntil(
        [&] {
            int perps = 0;
            for (GObj* o = front->firstObject; o; o = o->listNext)
                perps += o->constraint == kRowPerpendicular;
            return perps == 1;
        },
        3000));
    Settle(300);
    const wxPoint mid((a.x + b.x) / 2, (a.y + b.y) / 2);
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const double ux = -(b.y - a.y) / len, uy = (b.x - a.x) / len;
    EXPECT_TRUE(InkedNear(mid));
    EXPECT_TRUE(
        InkedNear(wxPoint(int(std::lround(mid.x + 60 * ux)), int(std::lround(mid.y + 60 * uy)))));
    EXPECT_TRUE(
        InkedNear(wxPoint(int(std::lround(mid.x - 60 * ux)), int(std::lround(mid.y - 60 * uy)))));
    EXPECT_FALSE(InkedNear(wxPoint(mid.x + 60, mid.y - 60)));
}

TEST_F(ToolsFolderUi, WithShiftTheFolderIsIgnored) {
    ASSERT_EQ(ToolLibraryEntryCount(), 2);
    // The last item is the ignore command: Up from the top lands on it.
    const std::vector<std::string> seen = HoldAndChoose({WXK_UP, WXK_RETURN}, true);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "Zanemarite mapu Alati");
    EXPECT_EQ(ToolLibraryEntryCount(), 0);
    EXPECT_EQ(KernelPrefs.toolsFolder[0], 0);
    // The folder's section is gone from the pop-up.
    const std::vector<std::string> after = HoldAndChoose({WXK_ESCAPE});
    ASSERT_FALSE(after.empty());
    for (const std::string& label : after)
        EXPECT_EQ(label.find("Mapa s alatima"), std::string::npos);
    EXPECT_EQ(after.back(), "Odaberite mapu Alata…");
}

TEST_F(ToolsFolderUi, ANewToolIsNamedInItsDialogAndListedUnderThisFile) {
    // Two points and their segment, selected.
    SketchRecord* front = FrontSketch;
    ASSERT_NE(front, nullptr);
    {
        SketchRecord* previous = nullptr;
        SketchSetCurrent(front, &previous);
        GObj* a = ScenePoint(100, 100);
        GObj* b = ScenePoint(220, 160);
        GObj* s = SceneMake(kRowSegment, {a, b});
        SelClearSelection();
        for (GObj* o : {a, b, s}) SelAddObject(o);
        SketchSetCurrent(previous, nullptr);
    }
    MenuFlushUpdates();
    // The name dialog, once it shows: the name typed over the proposal, then Enter.
    std::u16string proposed;
    bool named = false;
    wxTimer answer;
    answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        CDVNDialog* d = OpenFrameworkDialog();
        if (named || !d || !DlgControl(d, 1059)) return;
        named = true;
        answer.Stop();
        proposed = WxToWide(DlgControl(d, 1059)->GetLabel());
        if (auto* edit = dynamic_cast<wxTextCtrl*>(DlgControl(d, 1059)))
            proposed = WxToWide(edit->GetValue());
        wxUIActionSimulator s;
        DialogRetype(s, DlgControl(d, 1059), "Moj alat");
        s.Char(WXK_RETURN);
    });
    answer.Start(100);
    // The create item is the first one, enabled by the selection: Down and Enter.
    const std::vector<std::string> seen = HoldAndChoose({WXK_DOWN, WXK_RETURN});
    ASSERT_TRUE(ShellRunUntil([&] { return named && !OpenFrameworkDialog(); }, 30000));
    answer.Stop();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], "Kreirajte novi alat...");
    EXPECT_EQ(proposed, u"Alat #1");
    ASSERT_NE(ToolCustomDoc, nullptr);
    EXPECT_EQ(ToolCurrentId, kToolCustomInUse);
    // The pop-up now lists the tool under this file's heading, checked.
    const std::vector<std::string> after = HoldAndChoose({WXK_ESCAPE});
    const auto heading = std::find(after.begin(), after.end(), "(-- Ova datoteka --)");
    ASSERT_NE(heading, after.end());
    ASSERT_NE(heading + 1, after.end());
    EXPECT_EQ(*(heading + 1), "*Moj alat");
}

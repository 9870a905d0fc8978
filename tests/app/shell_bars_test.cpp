// The text format bar, the symbolic-notation bar and the motion bar in the real main window,
// driven with synthetic input: the text palette shown by its command at the bottom edge, sizes
// typed and refused, the colour swatch, the bold button's command and the font list's separator;
// the notation bar's toggle beside the format bar, its symbol menu opening on the press and its
// coming back with the next edit; the motion bar floating near the lower left, its animate
// button, speed spin, speed field and target menu.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/spinbutt.h>
#include <wx/statusbr.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/bars.h"
#include "app/docview.h"
#include "app/keyroute.h"
#include "app/mfsctrls.h"
#include "app/palette.h"
#include "app/palettebar.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "docfile/docsvc.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "plat/system.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/fake_docsvc.h"
#include "tests/support/key_typing.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "text/textsvc.h"
#include "tools/activity.h"
#include "tools/command.h"
#include "tools/motion.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"

// The X headers last: their macros (None, Bool) would break the headers above.
#include "tests/app/x_stack.h"

namespace {

class BarsUi : public ShellSketchFixture {
  protected:
    CMainFrame* Frame() const { return dynamic_cast<CMainFrame*>(app_->MainFrame()); }
    CFormatBar* Format() const { return Frame()->FormatBar(); }
    void ShowTextPalette() {
        InFront([] { CmdTextPaletteToggle(1); });
        ASSERT_TRUE(ShellRunUntil([&] { return Format()->IsShownOnScreen(); }, 3000));
        Settle(300);
        // The kernel enables the bar while a text style can be edited (the text editor's
        // stand-in has the default style): as it does when an edit begins.
        Format()->SyncStyle(true);
    }
    // A click on a bar's button, pointer moved there first.
    void ClickButton(CImageListToolBar* bar, int command) {
        const wxRect r = bar->ButtonRect(command);
        wxUIActionSimulator sim;
        sim.MouseMove(bar->ClientToScreen(r.GetPosition() + wxPoint(r.width / 2, r.height / 2)));
        DialogPump(80);
        sim.MouseClick();
        DialogPump(250);
    }
    MfsStyle Style() const {
        MfsStyle style{};
        InFront([&] { TxtGetCurrentTextStyle(&style); });
        return style;
    }
    // Types text into the size box, then presses key (none when 0). Each step waits for its
    // effect, not for a fixed time, so a loaded machine only makes it slower: the box holds the
    // focus before the keys go out, and shows the typed digits (a decimal point is swallowed)
    // before the key goes out.
    void TypeIntoSize(const char* text, int key) {
        wxComboBox* box = Format()->SizeBox();
        auto focused = [box] {
            for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
                if (w == box) return true;
            return false;
        };
        box->SetFocus();
        ASSERT_TRUE(ShellRunUntil(focused, 3000)) << "the size box never took the focus";
        box->SelectAll();
        std::string digits;
        for (const char* c = text; *c; ++c)
            if (*c != '.') digits += *c;
        wxUIActionSimulator sim;
        sim.Text(text);
        ASSERT_TRUE(ShellRunUntil([&] { return box->GetValue().ToStdString() == digits; }, 3000))
            << "typed \"" << text << "\", the box shows \"" << box->GetValue() << "\"";
        if (key) sim.Char(key);
        DialogPump(150);
    }
};

using FormatBarUi = BarsUi;

TEST_F(FormatBarUi, TheTextPaletteShowsAtTheBottomEdgeAndHidesAgain) {
    EXPECT_FALSE(Format()->IsShown()) << "hidden at creation";
    EXPECT_EQ(CommandBarVisible(1), 0);
    ShowTextPalette();
    EXPECT_EQ(CommandBarVisible(1), 1);
    const wxSize client = Frame()->GetClientSize();
    EXPECT_EQ(Format()->GetRect().GetBottom(), client.y - 1);
    EXPECT_EQ(Format()->GetPosition().x, 0);
    // The documents' area ends above the bar.
    EXPECT_LE(Frame()->GetClientWindow()->GetRect().GetBottom(), Format()->GetPosition().y - 1);
    EXPECT_TRUE(Format()->Enabled());

    NotationBarShowCode = 4;
    InFront([] { CmdTextPaletteToggle(0); });
    Settle(200);
    EXPECT_FALSE(Format()->IsShown());
    EXPECT_EQ(NotationBarShowCode, 0);
    EXPECT_EQ(Frame()->GetClientWindow()->GetRect().GetBottom(), client.y - 1);
}

TEST_F(FormatBarUi, TypedSizesApplyAndRefusedOnesAreReported) {
    ShowTextPalette();
    TypeIntoSize("14", WXK_RETURN);
    ShellRunUntil([&] { return Style().size == 14; }, 3000);
    EXPECT_EQ(Style().size, 14);
    EXPECT_EQ(Format()->LastSize(), 280);

    // A decimal point is swallowed.
    TypeIntoSize("1.2", 0);
    EXPECT_EQ(Format()->SizeBox()->GetValue(), "12");
    // Escape puts the last size back.
    TypeIntoSize("30", WXK_ESCAPE);
    ShellRunUntil([&] { return Format()->SizeBox()->GetValue() == "14"; }, 3000);
    EXPECT_EQ(Format()->SizeBox()->GetValue(), "14");
    EXPECT_EQ(Style().size, 14);

    // 0 is refused with message 215, shown once, and changes nothing. The box's refusal is
    // answered; Return then hands the keys back to the sketch, which leaves the box again.
    BoxAnswerer boxes;
    TypeIntoSize("0", WXK_RETURN);
    ASSERT_TRUE(ShellRunUntil([&] { return !boxes.texts.empty(); }, 3000));
    EXPECT_NE(boxes.texts[0].find("Broj treba biti između 1 i 1638."), std::string::npos)
        << boxes.texts[0];
    EXPECT_TRUE(ShellRunUntil([&] { return wxWindow::FindFocus() == View()->canvas; }, 3000))
        << "the sketch has the keys again";
    DialogPump(600);  // a box that came later would be answered meanwhile
    EXPECT_EQ(boxes.texts.size(), 1u) << "message 215 shown " << boxes.texts.size() << " times";
    EXPECT_EQ(Style().size, 14);
}

TEST_F(FormatBarUi, TheSwatchShowsTheColourOrTheNoColourMark) {
    ShowTextPalette();
    auto paint = [&] {
        wxBitmap bitmap(31, 26, 24);
        {
            wxMemoryDC dc(bitmap);
            Format()->PaintColorButton(dc, wxRect(0, 0, 31, 26));
        }
        return bitmap.ConvertToImage();
    };
    InFront([] {
        MfsStyle none{};
        StyleSlotLoad(&none, 1);
        none.red = none.green = none.blue = 0;
        StyleSlotStore(1, &none);
    });
    wxImage image = paint();
    // No colour: a white field crossed by a red stroke.
    EXPECT_EQ(wxColour(image.GetRed(6, 6), image.GetGreen(6, 6), image.GetBlue(6, 6)), *wxWHITE);
    EXPECT_GT(image.GetRed(15, 12), 200);
    EXPECT_LT(image.GetGreen(15, 12), 60);

    InFront([] {
        MfsStyle blue{};
        blue.red = 1;
        blue.green = 1;
        blue.blue = 201;
        TxtApplyStyle(&blue, 0, 0);
    });
    image = paint();
    EXPECT_EQ(wxColour(image.GetRed(6, 6), image.GetGreen(6, 6), image.GetBlue(6, 6)),
              wxColour(0, 0, 200));
    EXPECT_EQ(wxColour(image.GetRed(15, 12), image.GetGreen(15, 12), image.GetBlue(15, 12)),
              wxColour(0, 0, 200));
}

TEST_F(FormatBarUi, TheBoldButtonSendsItsCommandToTheMainWindow) {
    ShowTextPalette();
    std::vector<int> seen;
    auto record = [&](wxCommandEvent& e) {
        seen.push_back(CommandIdFromToolkit(e.GetId()));
        e.Skip();
    };
    Frame()->Bind(wxEVT_MENU, record, CommandIdToToolkit(kCmdTextBold));
    ClickButton(Format(), kCmdTextBold);
    Frame()->Unbind(wxEVT_MENU, record, CommandIdToToolkit(kCmdTextBold));
    EXPECT_EQ(seen, std::vector<int>{kCmdTextBold});
}

TEST_F(FormatBarUi, AButtonUnderThePointerShowsItsCommandsHelp) {
    ShowTextPalette();
    wxUIActionSimulator sim;
    auto hover = [&](int command) {
        const wxRect r = Format()->ButtonRect(command);
        sim.MouseMove(Format()->ClientToScreen(r.GetPosition() + wxPoint(r.width / 2, 4)));
        DialogPump(150);
    };
    // The bold button's string is "Podebljano": tooltip and status help alike.
    hover(kCmdTextBold);
    ASSERT_NE(Format()->GetToolTip(), nullptr);
    EXPECT_EQ(Format()->GetToolTipText(), "Podebljano");
    ASSERT_NE(Frame()->GetStatusBar(), nullptr);
    EXPECT_EQ(Frame()->GetStatusBar()->GetStatusText(0), "Podebljano");
    // The notation bar's toggle has its own.
    hover(kCmdNotationBar);
    ASSERT_NE(Format()->GetToolTip(), nullptr);
    EXPECT_EQ(Format()->GetToolTipText(), wxString::FromUTF8("Simbolički zapis"));
}

// A recent-fonts list of table indexes, ascending as RecentListGet answers.
std::vector<int> recent;
RecentFontEntry recentEntry;

TEST_F(FormatBarUi, TheFontListsSeparatorIsAGreyLine) {
    DocServicesGuard docs(*DocServicesDefault());
    recent = {2};
    docs.record().RecentListGet = [](int rank) -> const RecentFontEntry* {
        if (rank < 0 || size_t(rank) >= recent.size()) return nullptr;
        recentEntry = {};
        recentEntry.sortValue = recentEntry.key = recent[size_t(rank)];
        return &recentEntry;
    };
    ShowTextPalette();
    Format()->FillFonts();
    const std::vector<FontFaceRow>& rows = Format()->FontRows();
    ASSERT_GE(rows.size(), 3u);
    ASSERT_EQ(rows[1].index, -1);
    EXPECT_EQ(size_t(Format()->FontBox()->GetCount()), rows.size());
    wxBitmap bitmap(186, 16, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        Format()->DrawFontItem(dc, wxRect(0, 0, 186, 16), 1, false);
    }
    const wxImage image = bitmap.ConvertToImage();
    EXPECT_EQ(wxColour(image.GetRed(90, 8), image.GetGreen(90, 8), image.GetBlue(90, 8)),
              wxColour(128, 128, 128));
    EXPECT_EQ(wxColour(image.GetRed(90, 4), image.GetGreen(90, 4), image.GetBlue(90, 4)), *wxWHITE);
    EXPECT_EQ(wxColour(image.GetRed(1, 8), image.GetGreen(1, 8), image.GetBlue(1, 8)), *wxWHITE);
    EXPECT_EQ(wxColour(image.GetRed(183, 8), image.GetGreen(183, 8), image.GetBlue(183, 8)),
              *wxWHITE);
}

using NotationBarUi = BarsUi;

TEST_F(NotationBarUi, TheToggleShowsTheBarBesideTheFormatBarAndEditsBringItBack) {
    ShowTextPalette();
    CMfsEditBar* bar = Frame()->NotationBar();
    // Without an editor the buttons and the toggle are disabled.
    Settle(200);
    EXPECT_FALSE(Format()->ButtonEnabled(kCmdNotationBar));

    ActivityWord |= kActivityTextEdit;  // an editor is active
    ASSERT_TRUE(ShellRunUntil([&] { return Format()->ButtonEnabled(kCmdNotationBar); }, 2000));
    ClickButton(Format(), kCmdNotationBar);
    ASSERT_TRUE(bar->IsShown());
    EXPECT_EQ(NotationBarShowCode, 4);
    EXPECT_FALSE(bar->placed);
    // Right of the format bar when both fit the width, else at the left of a row below it.
    if (Format()->GetSize().x + bar->GetSize().x <= Frame()->GetClientSize().x) {
        EXPECT_EQ(bar->GetPosition().x, Format()->GetRect().GetRight() + 1);
        EXPECT_EQ(bar->GetPosition().y, Format()->GetPosition().y);
    } else {
        EXPECT_EQ(bar->GetPosition().x, 0);
        EXPECT_EQ(bar->GetPosition().y, Format()->GetRect().GetBottom() + 1);
    }
    EXPECT_EQ(bar->GetRect().GetBottom(), Frame()->GetClientSize().y - 1);
    Settle(200);
    EXPECT_TRUE(bar->ButtonEnabled(32804));
    EXPECT_TRUE(Format()->ButtonChecked(kCmdNotationBar));

    // A press on the symbol button opens the symbol menu before the release.
    const wxRect r = bar->ButtonRect(kCmdSymbolMenu);
    wxUIActionSimulator sim;
    sim.MouseMove(bar->ClientToScreen(r.GetPosition() + wxPoint(r.width / 2, r.height / 2)));
    DialogPump(80);
    size_t symbols = 0;
    WhileDialogOpen([&] {
        if (CMfsMenu* m = CMfsMenu::Shown()) {
            symbols = m->Count();
            wxUIActionSimulator().Char(WXK_ESCAPE);
        }
    });
    sim.MouseDown();
    ShellRunUntil([&] { return symbols != 0; }, 2000);
    sim.MouseUp();
    DialogPump(200);
    EXPECT_EQ(symbols, 32u);
    EXPECT_EQ(CMfsMenu::Shown(), nullptr);

    // The edit ends: the bar goes, the show code stays; the next edit brings it back.
    ActivityWord &= ~kActivityTextEdit;
    ASSERT_TRUE(ShellRunUntil([&] { return !bar->IsShown(); }, 2000));
    EXPECT_EQ(NotationBarShowCode, 4);
    ActivityWord |= kActivityTextEdit;
    UiShowNotationBarForEdit();
    EXPECT_TRUE(bar->IsShown());

    // The toggle hides it, code 0; a new edit leaves it hidden.
    Settle(200);
    ClickButton(Format(), kCmdNotationBar);
    EXPECT_FALSE(bar->IsShown());
    EXPECT_EQ(NotationBarShowCode, 0);
    UiShowNotationBarForEdit();
    EXPECT_FALSE(bar->IsShown());
    ActivityWord &= ~kActivityTextEdit;
}

class MotionBarUi : public BarsUi {
  protected:
    CMotionFrame* Motion() const { return Frame()->MotionFrame(); }
    CMotionBar* Bar() const { return Motion()->Bar(); }
    // Two points running on a circle, the first selected.
    void Scene() {
        InFront([&] {
            GObj* circle = SceneMake(kRowCircle, {ScenePoint(200, 180), ScenePoint(290, 180)});
            ASSERT_NE(circle, nullptr);
            for (GObj*& p : points_) {
                p = SceneMake(kRowPointOnPath, {circle});
                ASSERT_NE(p, nullptr);
            }
            PointObjSetValue(points_[1], 200, 90, 1, nullptr, 1);
            SelClearSelection();
            SelAddObject(points_[1]);
            CmdAnimate(0);
            SelClearSelection();
            SelAddObject(points_[0]);
        });
    }
    // The speed of the selected motions.
    double Speed() const {
        double low = 0, high = 0;
        InFront([&] { MotionSpeedRange(1, &low, &high, nullptr); });
        return low;
    }
    GObj* points_[2] = {};
};

TEST_F(MotionBarUi, TheBarFloatsNearTheLowerLeftAndItsButtonsDriveTheMotions) {
    EXPECT_FALSE(Motion()->IsShown());
    Scene();
    InFront([] { UiShowMotionBar(1); });
    ASSERT_TRUE(ShellRunUntil([&] { return Bar()->IsShownOnScreen(); }, 3000));
    EXPECT_EQ(CommandBarVisible(2), 1);
    const wxRect owner = Frame()->GetScreenRect();
    const wxRect at = Motion()->GetScreenRect();
    EXPECT_NEAR(at.x, owner.x + 43, 12);
    EXPECT_NEAR(at.GetBottom(), owner.GetBottom() - 45, 40);
    // The frame wraps the bar: no empty client area over the sketch, on screen too (the window
    // the display shows is the frame's size, and only its title and edges lie outside the bar).
    Settle(300);
    EXPECT_EQ(Motion()->GetClientSize(), Bar()->GetMinSize());
    EXPECT_EQ(Bar()->GetSize(), Bar()->GetMinSize());
    int shownWidth = 0, shownHeight = 0;
    gdk_window_get_geometry(gtk_widget_get_window(Motion()->m_widget), nullptr, nullptr,
                            &shownWidth, &shownHeight);
    EXPECT_EQ(wxSize(shownWidth, shownHeight), Motion()->GetSize());
    EXPECT_LE(shownHeight - Bar()->GetSize().y, 30) << "a frame as tall as its bar";
    const wxRect bar = Bar()->GetScreenRect();
    EXPECT_LE(Motion()->GetScreenRect().GetBottom() - bar.GetBottom(), 4);

    // Animate runs the selection's motion (type 0).
    ASSERT_TRUE(ShellRunUntil([&] { return Bar()->ButtonEnabled(1189); }, 2000));
    ClickButton(Bar(), 1189);
    ASSERT_TRUE(ShellRunUntil([&] { return Front()->motions != nullptr && Speed() > 0; }, 2000));
    const double before = Speed();

    // Two clicks on the upper arrow: two steps faster, the control back at 100 each time.
    wxSpinButton* spin = Bar()->SpeedSpin();
    wxUIActionSimulator sim;
    // The up arrow: the top of a vertical control, the right end of a horizontal one.
    const wxSize s = spin->GetSize();
    const wxPoint up = s.x > s.y ? wxPoint(s.x - s.y / 2, s.y / 2) : wxPoint(s.x / 2, 4);
    for (int i = 0; i < 2; ++i) {
        sim.MouseMove(spin->ClientToScreen(up));
        DialogPump(80);
        sim.MouseClick();
        DialogPump(300);
    }
    EXPECT_NEAR(Speed() / before, std::pow(2.0, 2.0 / 3.0), 0.01);
    EXPECT_EQ(spin->GetValue(), 100);

    // "0" and Enter is refused: the field shows the kernel's speed again.
    ASSERT_TRUE(ShellRunUntil([&] { return !Bar()->SpeedField()->GetValue().empty(); }, 2000));
    const wxString shown = Bar()->SpeedField()->GetValue();
    const double speed = Speed();
    DialogRetype(sim, Bar()->SpeedField(), "0");
    sim.Char(WXK_RETURN);
    DialogPump(300);
    EXPECT_EQ(Bar()->SpeedField()->GetValue(), WxFromWide(MotionSpeedText));
    EXPECT_EQ(Speed(), speed);
    EXPECT_FALSE(Bar()->SpeedField()->GetValue().empty());
    (void)shown;
}

class MotionBarSpeedField : public MotionBarUi {};

// Motions at two speeds show their range in the speed field, the kernel's separator between the
// ends. Typed keys keep the separator and refuse letters; a click selects the whole range, so the
// next digit starts a new speed that applies to every motion.
TEST_F(MotionBarSpeedField, TakesTheRangeSeparatorRefusesLettersAndReplacesARangeOnAClick) {
    Scene();
    InFront([] { UiShowMotionBar(1); });
    ASSERT_TRUE(ShellRunUntil([&] { return Bar()->IsShownOnScreen(); }, 3000));
    ASSERT_TRUE(ShellRunUntil([&] { return Bar()->ButtonEnabled(1189); }, 2000));
    ClickButton(Bar(), 1189);
    ASSERT_TRUE(ShellRunUntil([&] { return Front()->motions != nullptr && Speed() > 0; }, 2000));
    // The selected point's motion twice as fast, then no selection: every motion is the target.
    InFront([&] {
        MotionSetSpeed(1, 2.0, 1);
        SelClearSelection();
    });
    wxTextCtrl* field = Bar()->SpeedField();
    const wxString separator = wxString(wxUniChar(kMotionSpeedRangeSeparator));
    ASSERT_TRUE(ShellRunUntil([&] { return field->GetValue().Contains(separator); }, 3000))
        << field->GetValue();
    const wxString range = field->GetValue();

    // The field takes the keyboard focus (the test display runs no window manager, so a click
    // does not move it between windows); End puts the caret after the range.
    wxUIActionSimulator sim;
    const wxRect box = field->GetScreenRect();
    plat::ResetBeepCount();
    field->SetFocus();
    ASSERT_TRUE(ShellRunUntil([&] { return wxWindow::FindFocus() == field; }, 3000));
    DialogPump(100);
    KeyTyping::Press(KeyTyping::kEnd);
    DialogPump(100);
    // A digit typed after the range keeps the separator: nothing is filtered, nothing beeps.
    KeyTyping::Type(U"5");
    DialogPump(200);
    EXPECT_EQ(field->GetValue(), range + "5");
    EXPECT_EQ(plat::BeepCount(), 0);
    // A letter is refused with a beep.
    KeyTyping::Type(U"a");
    DialogPump(200);
    EXPECT_EQ(field->GetValue(), range + "5");
    EXPECT_EQ(plat::BeepCount(), 1);

    // A click selects the whole range; the next digit replaces it and applies to both motions.
    KeyTyping::PointerTo(box.x + box.width / 2, box.y + box.height / 2);
    sim.MouseClick();
    DialogPump(200);
    long from = -1, to = -1;
    field->GetSelection(&from, &to);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, field->GetLastPosition());
    KeyTyping::Type(U"3");
    DialogPump(300);
    EXPECT_EQ(field->GetValue(), "3");
    EXPECT_EQ(plat::BeepCount(), 1);
    double low = 0, high = 0;
    InFront([&] { MotionSpeedRange(0, &low, &high, nullptr); });
    EXPECT_NEAR(low, 3, 1e-9) << "the typed speed applies at once";
    EXPECT_NEAR(high, 3, 1e-9) << "to every motion";
    KeyTyping::Press(KeyTyping::kReturn);
    DialogPump(300);
    InFront([&] { MotionSpeedRange(0, &low, &high, nullptr); });
    EXPECT_NEAR(low, 3, 1e-9);
    EXPECT_NEAR(high, 3, 1e-9);
    EXPECT_EQ(field->GetValue().Find(separator), wxNOT_FOUND) << field->GetValue();
    EXPECT_EQ(plat::BeepCount(), 1);
}

TEST_F(MotionBarUi, TheTargetMenuLightsEachObjectInTurnAndEscapeKeepsTheSelection) {
    Scene();
    InFront([&] {
        SelClearSelection();
        SelAddObject(points_[0]);
        CmdAnimate(0);
    });
    InFront([] { UiShowMotionBar(1); });
    ASSERT_TRUE(ShellRunUntil([&] { return Bar()->IsShownOnScreen(); }, 3000));
    ASSERT_TRUE(ShellRunUntil([&] { return Bar()->Target()->IsEnabled(); }, 2000));
    Settle(300);

    std::vector<GObj*> lit;
    bool flagged = true;
    auto hover = [&](size_t item) {
        CMfsMenu* m = CMfsMenu::Shown();
        if (!m) return;
        const wxRect r = m->ItemScreenRect(item);
        wxUIActionSimulator().MouseMove(r.x + r.width / 2, r.y + r.height / 2);
    };
    auto note = [&] {
        lit.push_back(Bar()->Highlighted());
        if (GObj* o = Bar()->Highlighted()) flagged = flagged && (o->flags & kGObjFlagHighlighted);
    };
    // Each hovered item lights its object before the next step.
    WhileDialogOpen([&] {
        hover(2);
        WhileReady([&] { return Bar()->Highlighted() != nullptr; },
                   [&] {
                       note();
                       hover(3);
                       WhileReady(
                           [&] {
                               return Bar()->Highlighted() != nullptr &&
                                      Bar()->Highlighted() != lit.back();
                           },
                           [&] {
                               note();
                               wxUIActionSimulator().Char(WXK_ESCAPE);
                           });
                   });
    });
    Bar()->Target()->Press();
    DialogPump(300);
    ASSERT_EQ(lit.size(), 2u);
    EXPECT_NE(lit[0], nullptr);
    EXPECT_NE(lit[1], nullptr);
    EXPECT_NE(lit[0], lit[1]);
    EXPECT_TRUE(flagged);
    // Escape: no highlight left, the selection unchanged.
    EXPECT_EQ(Bar()->Highlighted(), nullptr);
    for (GObj* p : points_) EXPECT_EQ(p->flags & kGObjFlagHighlighted, 0);
    EXPECT_EQ(Front()->selection, points_[0]);
    InFront([] { MotionStopAll(1); });
}

}  // namespace

// ---- ShellBarsUi: the motion and notation bars' buttons tell what they do; the floating motion
// bar stays on screen when the main window is clicked.

namespace {

class ShellBarsUi : public MotionBarUi {
  protected:
    // Hovers the button and reads its tooltip and the main window's status text.
    std::pair<std::string, std::string> Hover(CImageListToolBar* bar, int command) {
        const wxRect r = bar->ButtonRect(command);
        wxUIActionSimulator sim;
        sim.MouseMove(bar->ClientToScreen(r.GetPosition() + wxPoint(r.width / 2, r.height / 2)));
        DialogPump(150);
        const std::string tip =
            bar->GetToolTip() ? std::string(bar->GetToolTipText().utf8_str()) : std::string();
        const std::string status =
            Frame()->GetStatusBar()
                ? std::string(Frame()->GetStatusBar()->GetStatusText(0).utf8_str())
                : std::string();
        return {tip, status};
    }
};

struct ButtonHelp {
    int command;
    const char* tip;
    const char* status;
};

}  // namespace

TEST_F(ShellBarsUi, EveryMotionAndNotationButtonTellsWhatItDoes) {
    Scene();
    InFront([] { UiShowMotionBar(1); });
    ASSERT_TRUE(ShellRunUntil([&] { return Bar()->IsShownOnScreen(); }, 3000));
    Settle(300);
    const ButtonHelp motion[] = {
        {1189, "Pokrenite kretanje", "Pokreće kretanja cilja ili nastavlja ona koja su pauzirana."},
        {1190, "Zaustavite kretanje", "Zaustavlja kretanja cilja."},
        {1192, "Promijenite smjer", "Mijenja smjer kretanja cilja."},
        {1191, "Pauzirajte kretanje", "Pauzira kretanja cilja ili ih nastavlja."},
    };
    for (const ButtonHelp& b : motion) {
        const auto [tip, status] = Hover(Bar(), b.command);
        EXPECT_EQ(tip, b.tip) << b.command;
        EXPECT_EQ(status, b.status) << b.command;
    }
    // The bar's controls carry their tooltips too.
    EXPECT_EQ(std::string(Bar()->SpeedField()->GetToolTipText().utf8_str()), "Brzina kretanja");
    EXPECT_EQ(std::string(Bar()->SpeedSpin()->GetToolTipText().utf8_str()), "Brže ili sporije");
    InFront([] { UiShowMotionBar(0); });

    ShowTextPalette();
    ActivityWord |= kActivityTextEdit;  // an editor is active: the notation bar's buttons work
    ASSERT_TRUE(ShellRunUntil([&] { return Format()->ButtonEnabled(kCmdNotationBar); }, 2000));
    ClickButton(Format(), kCmdNotationBar);
    CMfsEditBar* notation = Frame()->NotationBar();
    ASSERT_TRUE(ShellRunUntil([&] { return notation->IsShownOnScreen(); }, 2000));
    Settle(200);
    const ButtonHelp notationButtons[] = {
        {32800, "Oznaka dužine", "Označava odabrani tekst kao dužinu, crtom iznad teksta."},
        {32801, "Oznaka polupravca",
         "Označava odabrani tekst kao polupravac, strelicom iznad teksta."},
        {32802, "Oznaka pravca",
         "Označava odabrani tekst kao pravac, dvostrukom strelicom iznad teksta."},
        {32803, "Oznaka luka", "Označava odabrani tekst kao kružni luk, lukom iznad teksta."},
        {32804, "Razlomak", "Umeće razlomak."},
        {32805, "Korijen", "Umeće drugi korijen."},
        {32806, "Eksponent", "Umeće eksponent."},
        {32807, "Indeks", "Umeće indeks."},
        {32808, "Okrugle zagrade", "Umeće okrugle zagrade."},
        {32809, "Uglate zagrade", "Umeće uglate zagrade."},
        {32810, "Vitičaste zagrade", "Umeće vitičaste zagrade."},
        {32811, "Apsolutna vrijednost", "Umeće apsolutnu vrijednost."},
        {32812, "Znak kuta", "Umeće znak kuta."},
        {32815, "Stupanj", "Umeće znak stupnja."},
        {32813, "Pi", "Umeće broj pi."},
        {32814, "Sukladnost", "Umeće znak sukladnosti."},
        {32819, "Simboli", "Otvara izbornik simbola koje možete umetnuti."},
    };
    for (const ButtonHelp& b : notationButtons) {
        const auto [tip, status] = Hover(notation, b.command);
        EXPECT_EQ(tip, b.tip) << b.command;
        EXPECT_EQ(status, b.status) << b.command;
    }
    const auto [tip, status] = Hover(Format(), kCmdNotationBar);
    EXPECT_EQ(tip, "Simbolički zapis");
    EXPECT_EQ(status, "Pokazuje ili skriva traku simboličkog zapisa.");
    ClickButton(Format(), kCmdNotationBar);
    ActivityWord &= ~kActivityTextEdit;
}

TEST_F(ShellBarsUi, TheFloatingMotionBarStaysOnScreenAfterAClickOnTheMainWindow) {
    Scene();
    InFront([] { UiShowMotionBar(1); });
    ASSERT_TRUE(ShellRunUntil([&] { return Bar()->IsShownOnScreen(); }, 3000));
    Settle(400);
    // The bar as the display shows it, over the main window.
    const wxImage shown = ScreenCapture(Bar());
    ASSERT_TRUE(shown.IsOk());
    // A click on the main window's status bar, away from the bar: it raises the main window and
    // changes nothing the bar shows (a click in the sketch would clear the selection the bar's
    // buttons follow).
    const wxRect bar = Motion()->GetScreenRect();
    ASSERT_NE(Frame()->GetStatusBar(), nullptr);
    const wxPoint away = Frame()->GetStatusBar()->ClientToScreen(wxPoint(40, 6));
    ASSERT_FALSE(bar.Contains(away));
    // Whether the display shows the bar as it did before the click.
    int same = 0;
    auto barOnScreen = [&] {
        const wxImage now = ScreenCapture(Bar());
        if (now.GetSize() != shown.GetSize()) return false;
        same = 0;
        for (int y = 0; y < shown.GetHeight(); ++y)
            for (int x = 0; x < shown.GetWidth(); ++x)
                same += shown.GetRed(x, y) == now.GetRed(x, y) &&
                        shown.GetGreen(x, y) == now.GetGreen(x, y) &&
                        shown.GetBlue(x, y) == now.GetBlue(x, y);
        return same >= shown.GetWidth() * shown.GetHeight() * 95 / 100;
    };
    wxUIActionSimulator sim;
    sim.MouseMove(away);
    DialogPump(100);
    sim.MouseClick();
    // The press raises the main window once it is handled; the bar must come back above it, so
    // its pixels are looked for only after the press has had time to take effect.
    Settle(500);
    EXPECT_TRUE(ShellRunUntil(barOnScreen, 2000))
        << "the bar's pixels are on screen: " << same << " of "
        << shown.GetWidth() * shown.GetHeight() << " as before";
    InFront([] { UiShowMotionBar(0); });
}

// With the motion bar shown, a press that opens a pop-up of the main window (the font list by
// its arrow, the palette's strip of tools by a held button) leaves the pop-up above the motion
// bar; once the pop-up has closed the motion bar is above the main window again.
TEST_F(FormatBarUi, ThePopUpsOfTheMainWindowStayAboveTheMotionBar) {
    ShowTextPalette();
    InFront([] { UiShowMotionBar(1); });
    CMotionFrame* motion = Frame()->MotionFrame();
    ASSERT_TRUE(ShellRunUntil([&] { return motion->IsShownOnScreen(); }, 3000));
    Settle(300);
    auto motionAt = [&] { return stackIndex(xidOf(motion->GetHandle())); };
    const int mainAt = stackIndex(xidOf(Frame()->GetHandle()));
    ASSERT_GT(motionAt(), mainAt);
    wxUIActionSimulator sim;

    // The font list, opened and closed again by a click on its arrow.
    wxOwnerDrawnComboBox* fonts = Format()->FontBox();
    const wxRect box = fonts->GetScreenRect();
    const wxPoint arrow(box.GetRight() - fonts->GetButtonSize().x / 2, box.y + box.height / 2);
    sim.MouseMove(arrow);
    DialogPump(80);
    sim.MouseClick();
    ASSERT_TRUE(ShellRunUntil([&] { return fonts->IsPopupShown(); }, 3000));
    // Time for the motion bar's raise after the press.
    Settle(400);
    ASSERT_NE(fonts->GetPopupWindow(), nullptr);
    EXPECT_LT(motionAt(), stackIndex(xidOf(fonts->GetPopupWindow()->GetHandle())))
        << "the font list is above the motion bar";
    sim.MouseMove(arrow);
    DialogPump(80);
    sim.MouseClick();
    ASSERT_TRUE(ShellRunUntil([&] { return !fonts->IsPopupShown(); }, 3000));
    EXPECT_TRUE(ShellRunUntil([&] { return motionAt() > mainAt; }, 2000))
        << "the motion bar is above the main window once the list closed";

    // The straight objects' group button, clicked: its tool becomes the current one, and a press
    // on it opens its strip at once; let go on the button.
    DVNToolBar* palette = Frame()->Palette();
    int group = -1;
    for (size_t i = 0; i < palette->Buttons().size() && group < 0; ++i)
        if (palette->Buttons()[i].tool == 6) group = int(i);
    ASSERT_GE(group, 0);
    const wxRect r = palette->ButtonRect(group);
    const wxPoint button = palette->ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    sim.MouseMove(button);
    DialogPump(80);
    sim.MouseClick();
    ASSERT_TRUE(ShellRunUntil(
        [&] {
            int position = 0, index = 0;
            return PaletteFindToolButton(&position, ToolCurrentId, &index) && position - 1 == group;
        },
        3000))
        << "the click chose the group's tool";
    Settle(200);
    // Beside the button, where the strip shows.
    const wxPoint beside = palette->ClientToScreen(wxPoint(r.GetRight() + 12, r.y + r.height / 2));
    int stripAt = -1, motionWhileStrip = -1;
    palette->lastStripResult = -99;
    // Looked at and let go while the strip's loop runs, after the press has had its effect.
    wxTimer release;
    release.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxWindow* w = wxFindWindowAtPoint(beside);
        wxWindow* top = w ? wxGetTopLevelParent(w) : nullptr;
        if (top && top != Frame()) stripAt = stackIndex(xidOf(top->GetHandle()));
        motionWhileStrip = motionAt();
        wxUIActionSimulator s;
        s.MouseUp();
    });
    sim.MouseMove(button);
    DialogPump(100);
    sim.MouseDown();
    release.StartOnce(600);
    ASSERT_TRUE(ShellRunUntil([&] { return palette->lastStripResult != -99; }, 5000));
    ASSERT_GE(stripAt, 0) << "the strip showed";
    EXPECT_LT(motionWhileStrip, stripAt) << "the strip is above the motion bar";
    EXPECT_TRUE(ShellRunUntil([&] { return motionAt() > mainAt; }, 2000))
        << "the motion bar is above the main window once the strip closed";
    InFront([] { UiShowMotionBar(0); });
}

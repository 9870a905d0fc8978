// Hover and the status line in the real window after what takes the pointer away from the sketch
// for a while: a double click that opens a dialog, and commands run over a resting pointer. What
// the line says afterwards is compared with what a pointer arriving afresh reads.
#include <gtest/gtest.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cstring>
#include <functional>
#include <string>

#include "app/shellapp.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tests/app/dialog_steps.h"
#include "tests/app/propsheet_steps.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/key_typing.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "text/label.h"
#include "tools/track.h"

namespace {

constexpr int kRowMidpoint = 1;
constexpr int kRowSelectAll = 47;
constexpr int kRowNewParameter = 121;
constexpr int kRowProperties = 80;
constexpr int kLabelPage = 169;    // the label page's template
constexpr int kLabelField = 1064;  // its name field

class HoverUi : public ShellSketchFixture {
  protected:
    std::string Status() const {
        wxStatusBar* bar = app_->MainFrame()->GetStatusBar();
        return bar ? bar->GetStatusText(0).utf8_string() : std::string("(no status bar)");
    }
    wxPoint Screen(wxPoint client) const { return View()->canvas->ClientToScreen(client); }
    wxPoint ScreenOf(GObj* obj) const { return Screen(ObjectClientCentre(Front(), obj)); }
    // The pointer to a screen point, and the loop run until the moves are handled.
    void PointerTo(wxPoint screen) {
        sim_.MouseMove(screen);
        Settle(250);
    }
    // What a pointer arriving afresh at the screen point reads: away to a point 40 pixels off
    // and back.
    std::string FreshAt(wxPoint screen) {
        PointerTo(screen + wxPoint(40, 40));
        PointerTo(screen);
        return Status();
    }
    void Select(std::initializer_list<GObj*> objs) {
        InFront([&] {
            SelClearSelection();
            for (GObj* o : objs) SelAddObject(o);
            ViewPaintRefresh(1);
        });
    }
    wxUIActionSimulator sim_;
};

using DoubleClickDialogUi = HoverUi;

// A double click on a parameter, a function and a calculation opens its dialog; after it closes
// (with OK or with Cancel) the next move over another object changes the status line to that
// object's: the double click's press has ended.
TEST_F(DoubleClickDialogUi, AfterTheDialogTheNextMoveOverAnotherObjectIsHeard) {
    GObj *param = nullptr, *fn = nullptr, *calc = nullptr, *point = nullptr;
    InFront([&] {
        param = calctest::MakeCaptionedCalculation("3", {}, 3);
        fn = calctest::MakeCaptionedFunction("x*x", {});
        calc = calctest::MakeCaptionedCalculation("$0+1", {param}, 3);
        point = ScenePoint(420, 300);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_TRUE(param && fn && calc && point);
    ASSERT_TRUE(CalcIsParameter(param));
    Settle(300);
    struct Case {
        const char* what;
        GObj* obj;
        int button;  // 1 OK, 2 Cancel
    };
    const Case cases[] = {
        {"parameter, OK", param, 1},  {"parameter, Cancel", param, 2},
        {"function, OK", fn, 1},      {"function, Cancel", fn, 2},
        {"calculation, OK", calc, 1}, {"calculation, Cancel", calc, 2},
    };
    const wxPoint empty = Screen(wxPoint(560, 120));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PointerTo(empty);
        bool closed = false;
        WhileDialogOpen([&] {
            CDVNDialog* d = OpenFrameworkDialog();
            wxWindow* button = d ? DlgControl(d, c.button) : nullptr;
            ASSERT_NE(button, nullptr);
            closed = true;
            DialogClick(sim_, button, false);
        });
        sim_.MouseMove(ScreenOf(c.obj));
        Settle(150);
        sim_.MouseDblClick();
        ASSERT_TRUE(ShellRunUntil([&] { return closed && !OpenFrameworkDialog(); }, 10000));
        Settle(300);
        const std::string before = Status();
        sim_.MouseMove(ScreenOf(point));
        const bool heard = ShellRunUntil(
            [&] { return Status().find("točk") != std::string::npos && Status() != before; }, 3000);
        EXPECT_TRUE(heard) << "before: \"" << before << "\", now: \"" << Status() << "\"";
        int pressActive = -1;
        TrackGetState(&pressActive, 0);
        EXPECT_EQ(pressActive, 0);
    }
}

using StatusAfterCommandUi = HoverUi;

// With the pointer resting over empty space, the status line after a command equals what a
// pointer arriving afresh there reads: after a command that runs a dialog, after Ctrl+Z of a
// selected point, after a plain menu command, and after the selected point is named and renamed
// in its sheet (the line gives the new name at once).
TEST_F(StatusAfterCommandUi, TheLineIsWhatAPointerArrivingAfreshReads) {
    GObj *a = nullptr, *b = nullptr, *segment = nullptr;
    InFront([&] {
        a = ScenePoint(150, 300);
        b = ScenePoint(350, 300);
        segment = SceneMake(kRowSegment, {a, b});
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_TRUE(a && b && segment);
    const wxPoint rest = Screen(wxPoint(520, 140));
    struct Step {
        const char* what;
        std::function<void()> select;  // the selection before the command
        std::function<void()> run;     // the command, with the pointer resting
        std::function<bool()> done;    // what shows that it ran
        const char* name = nullptr;    // the name the line then gives, if any
    };
    int objects = 0;
    const auto count = [&] {
        int n = 0;
        for (GObj* o = Front()->firstObject; o; o = o->listNext) ++n;
        return n;
    };
    // Names the selected point through its sheet: the label page, the name typed into its field
    // and the sheet confirmed by Return.
    const auto rename = [&](const char* typed) {
        WhileDialogOpen([&, typed] {
            CPropDlg* d = ShownPropSheet();
            ASSERT_NE(d, nullptr);
            DVNPropPage* page = PropSheetShowPage(d, kLabelPage);
            ASSERT_NE(page, nullptr);
            auto* edit = dynamic_cast<wxTextCtrl*>(DlgControl(page, kLabelField));
            ASSERT_NE(edit, nullptr);
            edit->SetFocus();
            ASSERT_TRUE(ShellRunUntil([&] { return wxWindow::FindFocus() == edit; }, 3000));
            edit->SelectAll();
            KeyTyping::Type(std::u32string(typed, typed + std::strlen(typed)));
            const wxString want = wxString::FromUTF8(typed);
            ASSERT_TRUE(ShellRunUntil([&] { return edit->GetValue() == want; }, 3000));
            KeyTyping::Press(KeyTyping::kReturn);
        });
        ASSERT_TRUE(ChooseMenuRow(kRowProperties));
    };
    const auto named = [&](const char16_t* name) {
        return [&, name] {
            int length = 0;
            const char16_t* text = LabelRecordText(&a->label, &length);
            return !ShownPropSheet() && std::u16string(text, size_t(length)) == name;
        };
    };
    const Step steps[] = {
        {"a new parameter through its dialog, OK by Return", [&] { Select({a}); },
         [&] {
             WhileDialogOpen([&] { KeyTyping::Press(KeyTyping::kReturn); });
             ASSERT_TRUE(ChooseMenuRow(kRowNewParameter));
         },
         [&] { return count() == objects + 1 && !OpenFrameworkDialog(); }},
        {"a midpoint of the selected segment", [&] { Select({segment}); },
         [&] { ASSERT_TRUE(ChooseMenuRow(kRowMidpoint)); }, [&] { return count() == objects + 1; }},
        {"Ctrl+Z of the selected midpoint", [] {},
         [&] {
             View()->canvas->SetFocus();
             Settle(100);
             KeyTyping::Press('z', {KeyTyping::kControl});
         },
         [&] { return count() == objects - 1; }},
        {"select all", [&] { Select({}); }, [&] { ASSERT_TRUE(ChooseMenuRow(kRowSelectAll)); },
         [&] {
             int n = 0;
             InFront([&] { n = SelCount(); });
             return n > 0;
         }},
        {"the selected point named in its sheet", [&] { Select({a}); }, [&] { rename("Q"); },
         named(u"Q"), "Q"},
        {"the selected point renamed in its sheet", [&] { Select({a}); }, [&] { rename("R"); },
         named(u"R"), "R"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.select();
        const std::string before = FreshAt(rest);
        objects = count();
        s.run();
        ASSERT_TRUE(ShellRunUntil(s.done, 8000));
        Settle(500);
        const std::string after = Status();
        const std::string fresh = FreshAt(rest);
        EXPECT_NE(fresh, before) << "the command changes what the line reads there";
        EXPECT_EQ(after, fresh) << "before the command: \"" << before << "\"";
        if (s.name) {
            EXPECT_EQ(after, "Odabrano: točka " + std::string(s.name)) << "at once";
        }
    }
}

}  // namespace

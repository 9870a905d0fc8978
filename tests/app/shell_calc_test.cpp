// The calculator dialog in the running shell, over the model's editing run: the real window with
// synthetic keys and clicks, the kernel ticking underneath.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/calcdlg.h"
#include "app/calckeys.h"
#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/keyroute.h"
#include "app/mfsctrls.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "calc/calcedit.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/coordsys.h"
#include "calc/expreval.h"
#include "dialogs/calcdlg.h"
#include "dialogs/paramdlg.h"
#include "draw/drawport.h"
#include "draw/viewpaint.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/restable.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "plat/system.h"
#include "tests/app/dialog_steps.h"
#include "tests/app/propsheet_steps.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"
#include "text/mfsnode.h"
#include "tools/menu.h"
#include "tools/menudirty.h"

namespace {

void pump(int ms) {
    ShellRunUntil([] { return false; }, ms);
}

// Runs steps inside the loop of the calculator once it shows.
void whileOpen(std::function<void()> steps,
               std::source_location where = std::source_location::current()) {
    WhileReady([] { return CCalcDialog::Current() && CCalcDialog::Current()->IsShown(); },
               std::move(steps), StepsDeadline(), where);
}

std::vector<CalcToken> runTokens() {
    std::vector<CalcToken> t;
    for (int i = 0; i < CalcEd.count; ++i) t.push_back(CalcEd.layout[i].token);
    return t;
}

class CalcDialogUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        plat::ResetBeepCount();
    }
    void TearDown() override {
        CalcEdResetForTests();
        DecimalSeparator = u'.';
        ShellSketchFixture::TearDown();
    }
    // Opens the calculator on a new run of the notation and form; steps run while it is open and
    // must end it (Escape or OK). The dialog's answer.
    int Run(std::string_view notation, int form, int title,
            std::function<void(CCalcDialog*)> steps) {
        // As a command runs: in the front sketch.
        SketchRecord* previous = nullptr;
        SketchSetCurrent(FrontSketch, &previous);
        calctest::KeyDef def(notation, form);
        int answer = -1;
        if (CalcEdBegin(def.get(), 0, nullptr, 1)) {
            whileOpen([steps] { steps(CCalcDialog::Current()); });
            answer = UiRunCalculator(40, title);
        }
        SketchSetCurrent(previous, nullptr);
        return answer;
    }
    void Type(const char* text) {
        sim.Text(text);
        pump(150);
    }
    void Key(int key, int modifiers = wxMOD_NONE) {
        sim.Char(key, modifiers);
        pump(150);
    }
    // Clicks the dialog's pop-up button id; while its pop-up shows, act runs on it until it returns
    // true (it acted). Returns when done() holds or after limitMs; the step goes with the call.
    void ClickPopUp(CCalcDialog* d, int id, const std::function<bool(CMfsMenu*)>& act,
                    const std::function<bool()>& done, int limitMs) {
        LoopSteps steps(100, [&] {
            CMfsMenu* menu = CMfsMenu::Shown();
            return !menu || !menu->Window() || !menu->Window()->IsShown() || !act(menu);
        });
        wxWindow* button = DlgControl(d, id);
        sim.MouseMove(button->ClientToScreen(wxPoint(button->GetSize().x / 2, 5)));
        pump(80);
        sim.MouseClick();
        ShellRunUntil(done, limitMs);
    }
    wxUIActionSimulator sim;
};

}  // namespace

TEST_F(CalcDialogUi, TypingDrawsFlashesAndTheKernelKeepsTicking) {
    KernelTicker ticker;
    std::u16string title, empty;
    int ticksDuringFlash = -1, flashedAt = 0, flashedLater = -1, backFlash = 0;
    bool semiModal = false, changed = false, okAfter = false, okEmpty = true;
    std::vector<CalcToken> typed;
    const int answer = Run("", 0, 41, [&](CCalcDialog* d) {
        title = WxToWide(d->GetTitle());
        semiModal = d->HookMode();
        auto* text = dynamic_cast<wxStaticText*>(DlgControl(d, 1363));
        if (text && text->IsShown()) empty = WxToWide(text->GetLabel());
        okEmpty = DlgControl(d, 1)->IsEnabled();
        std::vector<uint32_t> row0;
        for (int x = 0; x < d->Entry()->GetClientSize().x; ++x)
            row0.push_back(d->Entry()->Pixel(x, 18));
        d->Entry()->SetFocus();
        pump(100);
        sim.Text("2+");
        ShellRunUntil([] { return CalcEd.count >= 2; }, 3000);
        const int t0 = ticker.Ticks();
        sim.Char('3');
        pump(30);
        flashedAt = d->FlashedKey();
        // The flash's timer releases the key while the kernel's timed task goes on ticking.
        ShellRunUntil([&] { return ticker.Ticks() - t0 >= 3 && d->FlashedKey() == 0; }, 3000);
        ticksDuringFlash = ticker.Ticks() - t0;
        flashedLater = d->FlashedKey();
        typed = runTokens();
        // The entry draws the typed text once it has painted.
        changed = ShellRunUntil(
            [&] {
                for (int x = 0; x < int(row0.size()); ++x)
                    if (d->Entry()->Pixel(x, 18) != row0[size_t(x)]) return true;
                return false;
            },
            3000);
        okAfter = DlgControl(d, 1)->IsEnabled();
        sim.Char(WXK_BACK);
        pump(30);
        backFlash = d->FlashedKey();
        pump(200);
        d->EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(title, u"Nova funkcija");
    EXPECT_TRUE(semiModal);
    EXPECT_FALSE(okEmpty);
    EXPECT_EQ(typed, calctest::Toks("2+3"));
    EXPECT_TRUE(changed);
    EXPECT_EQ(flashedAt, 1083);  // "3", shown pressed
    EXPECT_EQ(flashedLater, 0);  // released by its timer
    EXPECT_GE(ticksDuringFlash, 3);
    EXPECT_TRUE(okAfter);
    EXPECT_EQ(backFlash, 1098);
    EXPECT_EQ(CalcEd.open, 1);  // the run is the caller's to end
}

TEST_F(CalcDialogUi, AnEmptyCalculationShowsTheHintAndACommaTypesThePoint) {
    // A comma types the point whichever decimal mark the locale writes: under a point's locale it
    // must not vanish and turn 1,5 into 15.
    for (const char16_t separator : {u',', u'.'}) {
        SCOPED_TRACE(separator == u',' ? "comma locale" : "point locale");
        DecimalSeparator = separator;
        std::vector<CalcToken> typed;
        std::u16string empty;
        bool formulaAfter = false;
        int pointPicture = 0;
        bool formula = true;
        Run("", 4, 40, [&](CCalcDialog* d) {
            auto* text = dynamic_cast<wxStaticText*>(DlgControl(d, 1363));
            if (text && text->IsShown()) empty = WxToWide(text->GetLabel());
            formula = DlgControl(d, 1352)->IsShown();
            pointPicture = d->KeyPicture(1090);
            d->Entry()->SetFocus();
            pump(100);
            sim.Text("1,5");
            ShellRunUntil([] { return CalcEd.count >= 3; }, 3000);
            typed = runTokens();
            formulaAfter = DlgControl(d, 1352)->IsShown() && !DlgControl(d, 1363)->IsShown();
            d->EndModal(wxID_CANCEL);
        });
        CalcEdResetForTests();
        EXPECT_EQ(empty.substr(0, 40), u"\nKreirajte izraz korištenjem tipkovnice ");
        EXPECT_FALSE(formula);
        if (separator == u',') {
            EXPECT_EQ(pointPicture, 1121);  // the comma
        }
        EXPECT_EQ(typed, calctest::Toks("1.5"));
        EXPECT_TRUE(formulaAfter);  // the display pane shows the expression
    }
}

TEST_F(CalcDialogUi, EnterWithOkDisabledBeepsAndEnterWithOkEnabledConfirms) {
    bool okOpen = true, stillShown = false;
    long beeps = 0;
    const int answer = Run("2+", 4, 40, [&](CCalcDialog* d) {
        okOpen = DlgControl(d, 1)->IsEnabled();
        d->Entry()->SetFocus();
        pump(100);
        const long b0 = long(plat::BeepCount());
        sim.Char(WXK_RETURN);
        pump(200);
        beeps = long(plat::BeepCount()) - b0;
        stillShown = d->IsShown();
        sim.Char('3');
        pump(150);
        sim.Char(WXK_RETURN);
    });
    EXPECT_FALSE(okOpen);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(stillShown);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(runTokens(), calctest::Toks("2+3"));
}

TEST_F(CalcDialogUi, ACalculationHasNoEquationOrVariableKeyAndADoubleZero) {
    struct Seen {
        bool equation = true, variable = true;
        int zero = 0, one = 0;
    };
    Seen calc, function;
    for (int form : {4, 0}) {
        Seen& s = form == 4 ? calc : function;
        Run("", form, 40, [&](CCalcDialog* d) {
            s.equation = DlgControl(d, 7)->IsShown();
            s.variable = DlgControl(d, 1099)->IsShown();
            s.zero = DlgControl(d, 1080)->GetSize().x;
            s.one = DlgControl(d, 1081)->GetSize().x;
            d->EndModal(wxID_CANCEL);
        });
        CalcEdResetForTests();
    }
    EXPECT_FALSE(calc.equation);
    EXPECT_FALSE(calc.variable);
    EXPECT_GT(calc.zero, 2 * calc.one);  // two keys and the gap between them
    EXPECT_TRUE(function.equation);
    EXPECT_TRUE(function.variable);
    EXPECT_EQ(function.zero, function.one);
}

TEST_F(CalcDialogUi, TheSplitterStopsAt36PixelsAndShrinkingRestoresThePane) {
    int frameAfterUp = 0, paneAfterDown = 0, paneAfterShrink = 0;
    Run("1", 4, 40, [&](CCalcDialog* d) {
        wxWindow* frame = DlgControl(d, 1358);
        wxWindow* pane = DlgControl(d, 1155);
        const int bandY = (frame->GetRect().GetBottom() + pane->GetRect().GetTop()) / 2 + 1;
        const wxPoint band = d->ClientToScreen(wxPoint(frame->GetRect().x + 40, bandY));
        // Up by far more than the frame has.
        sim.MouseMove(band);
        pump(80);
        sim.MouseDown();
        pump(60);
        sim.MouseMove(band + wxPoint(0, -200));
        pump(120);
        sim.MouseUp();
        pump(120);
        frameAfterUp = frame->GetSize().y;
        // Down by far more than the pane has.
        const int bandY2 = (frame->GetRect().GetBottom() + pane->GetRect().GetTop()) / 2 + 1;
        const wxPoint band2 = d->ClientToScreen(wxPoint(frame->GetRect().x + 40, bandY2));
        sim.MouseMove(band2);
        pump(80);
        sim.MouseDown();
        pump(60);
        sim.MouseMove(band2 + wxPoint(0, 400));
        pump(120);
        sim.MouseUp();
        pump(120);
        paneAfterDown = pane->GetSize().y;
        // Shrinking the dialog takes the pane below 36; it gets them back.
        d->SetSize(d->GetSize().x, d->GetSize().y - 25);
        pump(300);
        paneAfterShrink = pane->GetSize().y;
        d->EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(frameAfterUp, 36);
    EXPECT_EQ(paneAfterDown, 36);
    EXPECT_GE(paneAfterShrink, 36);
}

// Selected tokens stand on the window colour darkened a little, so that they stay readable.
TEST_F(CalcDialogUi, SelectAllSelectsEveryTokenAndTheCursorPointIsInThePane) {
    int start = -1, end = -1;
    uint32_t packed = 0;
    wxPoint expected;
    const COLORREF tint = DrawPortSelectionTint();
    const uint32_t tinted = uint32_t(GetRValue(tint)) << 16 | uint32_t(GetGValue(tint)) << 8 |
                            uint32_t(GetBValue(tint));
    int tintedPixels = 0, bluePixels = 0;
    Run("12+3", 4, 40, [&](CCalcDialog* d) {
        d->Entry()->SetFocus();
        pump(100);
        sim.Char('A', wxMOD_CONTROL);
        pump(150);
        start = CalcEd.selStart;
        end = CalcEd.selEnd;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 80; ++x) {
                tintedPixels += d->Entry()->Pixel(x, y) == tinted;
                bluePixels += d->Entry()->Pixel(x, y) == 0x0000FF;
            }
        expected = wxPoint(15, 9);
        sim.MouseMove(d->Entry()->ClientToScreen(expected));
        pump(120);
        UiCursorSketchPoint(&packed);
        d->EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 4);
    EXPECT_GT(tintedPixels, 100);
    EXPECT_EQ(bluePixels, 0);
    EXPECT_EQ(int(int16_t(packed & 0xFFFF)), expected.x);
    EXPECT_EQ(int(int16_t(packed >> 16)), expected.y);
}

TEST_F(CalcDialogUi, KeypadClicksPutTokensAndDeleteBackwards) {
    std::vector<CalcToken> typed;
    Run("", 0, 41, [&](CCalcDialog* d) {
        for (int id : {1087, 1093, 1099, 1098, 1099}) {
            wxWindow* key = DlgControl(d, id);
            sim.MouseMove(key->ClientToScreen(wxPoint(key->GetSize().x / 2, key->GetSize().y / 2)));
            pump(60);
            sim.MouseClick();
            pump(120);
        }
        typed = runTokens();
        d->EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(typed, calctest::Toks("7+x"));
}

namespace {

// How a key's picture shows on screen: the key's pixels compared with the picture placed in the
// key's middle (moved by shift while pressed).
struct PictureOnScreen {
    int darkInInk = 0;      // dark picture pixels shown in the ink
    int darkElse = 0;       // dark picture pixels shown otherwise
    int lightInInk = 0;     // light picture pixels shown in the ink
    int blackAnywhere = 0;  // pure black pixels anywhere on the key
};

PictureOnScreen pictureOnScreen(wxWindow* key, int pictureId, const wxColour& ink, int shift) {
    PictureOnScreen seen;
    CalcKeyPicture picture{};
    if (!CalcKeyPictureLoad(pictureId, &picture)) return seen;
    const wxImage shot = ScreenCapture(key);
    const int ox = (shot.GetWidth() - kCalcKeyPictureSide) / 2 + shift;
    const int oy = (shot.GetHeight() - kCalcKeyPictureSide) / 2 + shift;
    auto inInk = [&](int x, int y) {
        return shot.GetRed(x, y) == ink.Red() && shot.GetGreen(x, y) == ink.Green() &&
               shot.GetBlue(x, y) == ink.Blue();
    };
    for (int y = 0; y < kCalcKeyPictureSide; ++y)
        for (int x = 0; x < kCalcKeyPictureSide; ++x) {
            const bool shown = inInk(ox + x, oy + y);
            if (CalcKeyPictureDark(picture, x, y))
                ++(shown ? seen.darkInInk : seen.darkElse);
            else if (shown)
                ++seen.lightInInk;
        }
    for (int y = 0; y < shot.GetHeight(); ++y)
        for (int x = 0; x < shot.GetWidth(); ++x)
            if (shot.GetRed(x, y) + shot.GetGreen(x, y) + shot.GetBlue(x, y) == 0)
                ++seen.blackAnywhere;
    return seen;
}

int darkPixels(int pictureId) {
    CalcKeyPicture picture{};
    CalcKeyPictureLoad(pictureId, &picture);
    int n = 0;
    for (int y = 0; y < kCalcKeyPictureSide; ++y)
        for (int x = 0; x < kCalcKeyPictureSide; ++x) n += CalcKeyPictureDark(picture, x, y);
    return n;
}

}  // namespace

TEST_F(CalcDialogUi, KeysShowTheirPicturesBlackWhenEnabledAndGreyWhenNot) {
    const wxColour grey = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    ASSERT_NE(grey, *wxBLACK);
    struct Case {
        int form;
        char16_t separator;
        int key, picture;
        bool enabled;
    };
    // An empty function: digits, the point and the variable may come, "*" may not.
    static const Case kCases[] = {
        {0, u'.', 1087, 1087, true},  {0, u'.', 1090, 1090, true},  {0, u'.', 1099, 1099, true},
        {0, u'.', 1098, 1098, false}, {0, u'.', 1095, 1095, false}, {2, u',', 1099, 1102, true},
        {2, u',', 1090, 1121, true},  {1, u'.', 1099, 1100, true},  {3, u'.', 1099, 1101, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "form " << c.form << " key " << c.key);
        DecimalSeparator = c.separator;
        int shownPicture = -1;
        bool enabled = !c.enabled;
        PictureOnScreen seen;
        Run("", c.form, 41, [&](CCalcDialog* d) {
            pump(200);
            wxWindow* key = DlgControl(d, c.key);
            shownPicture = d->KeyPicture(c.key);
            enabled = key->IsEnabled();
            seen = pictureOnScreen(key, c.picture, c.enabled ? *wxBLACK : grey, 0);
            d->EndModal(wxID_CANCEL);
        });
        CalcEdResetForTests();
        EXPECT_EQ(shownPicture, c.picture);
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(seen.darkInInk, darkPixels(c.picture));
        EXPECT_EQ(seen.darkElse, 0);
        EXPECT_EQ(seen.lightInInk, 0);
        if (!c.enabled) {
            EXPECT_EQ(seen.blackAnywhere, 0);
        }
    }
}

TEST_F(CalcDialogUi, APressedKeyShowsItsPictureOnePixelDownAndRight) {
    PictureOnScreen up, down, after;
    std::vector<CalcToken> typed;
    Run("", 0, 41, [&](CCalcDialog* d) {
        pump(200);
        wxWindow* key = DlgControl(d, 1083);
        up = pictureOnScreen(key, 1083, *wxBLACK, 0);
        sim.MouseMove(key->ClientToScreen(wxPoint(key->GetSize().x / 2, key->GetSize().y / 2)));
        pump(60);
        sim.MouseDown();
        pump(150);
        down = pictureOnScreen(key, 1083, *wxBLACK, 1);
        // Released off the key: no token, and the picture goes back.
        sim.MouseMove(key->ClientToScreen(wxPoint(key->GetSize().x / 2, -20)));
        pump(60);
        sim.MouseUp();
        pump(150);
        after = pictureOnScreen(key, 1083, *wxBLACK, 0);
        typed = runTokens();
        d->EndModal(wxID_CANCEL);
    });
    const int dark = darkPixels(1083);
    EXPECT_EQ(up.darkInInk, dark);
    EXPECT_EQ(up.lightInInk, 0);
    EXPECT_EQ(down.darkInInk, dark);
    EXPECT_EQ(down.lightInInk, 0);
    EXPECT_EQ(after.darkInInk, dark);
    EXPECT_EQ(after.lightInInk, 0);
    EXPECT_TRUE(typed.empty());
}

TEST_F(CalcDialogUi, EachPopUpButtonOpensItsMenuOnAClick) {
    std::map<int, size_t> items;  // button: items of the menu it opened
    std::map<int, bool> enabled;
    bool stillOpen = false;
    // After a number, where units may come.
    Run("2", 0, 41, [&](CCalcDialog* d) {
        pump(200);
        for (int id : {kCalcDlgValues, kCalcDlgFunctions, kCalcDlgUnits, kCalcDlgEquation}) {
            enabled[id] = DlgControl(d, id)->IsEnabled();
            // The pop-up, once it shows: counted, then closed with Escape.
            ClickPopUp(
                d, id,
                [&](CMfsMenu* menu) {
                    items[id] = menu->Count();
                    sim.Char(WXK_ESCAPE);
                    return true;
                },
                [&] { return items.count(id) && !CMfsMenu::Shown(); }, 4000);
            pump(150);
        }
        stillOpen = d->IsShown();
        d->EndModal(wxID_CANCEL);
    });
    for (int id : {kCalcDlgValues, kCalcDlgFunctions, kCalcDlgUnits, kCalcDlgEquation}) {
        EXPECT_TRUE(enabled[id]) << "button " << id;
        ASSERT_EQ(items.count(id), 1u) << "button " << id << " opened no menu";
        EXPECT_GT(items[id], 2u) << "button " << id;  // the title, a separator, the choices
    }
    EXPECT_TRUE(stillOpen);
}

TEST_F(CalcDialogUi, ChoosingAFormInTheEquationPopUpChangesTheVariablePicture) {
    int before = 0, after = 0, formAfter = -1;
    int checkedFormInk = -1;  // dark pixels of the checked form's formula, right of its check mark
    PictureOnScreen seen;
    Run("", 0, 41, [&](CCalcDialog* d) {
        pump(200);
        before = d->KeyPicture(kCalcDlgKeyVariable);
        // The pop-up, once it shows: the third of the four forms (the last four items), r =
        // f(theta).
        const auto choose = [&](CMfsMenu* menu) {
            if (menu->Count() < 4) return false;
            pump(100);
            const wxImage shot = ScreenCapture(menu->Window());
            const wxRect checked = menu->ItemScreenRect(menu->Count() - 4);  // y = f(x)
            const wxPoint origin = menu->Window()->ClientToScreen(wxPoint(0, 0));
            checkedFormInk = 0;
            for (int y = checked.y; y < checked.GetBottom(); ++y)
                for (int x = checked.x + 16; x < checked.GetRight(); ++x) {
                    const int cx = x - origin.x, cy = y - origin.y;
                    if (cx >= 0 && cy >= 0 && cx < shot.GetWidth() && cy < shot.GetHeight() &&
                        shot.GetRed(cx, cy) + shot.GetGreen(cx, cy) + shot.GetBlue(cx, cy) < 300)
                        ++checkedFormInk;
                }
            const wxRect item = menu->ItemScreenRect(menu->Count() - 2);
            sim.MouseMove(item.GetPosition() + wxPoint(item.width / 2, item.height / 2));
            pump(80);
            sim.MouseClick();
            return true;
        };
        ClickPopUp(
            d, kCalcDlgEquation, choose, [] { return CalcEd.form == 2 && !CMfsMenu::Shown(); },
            5000);
        pump(300);
        formAfter = CalcEd.form;
        after = d->KeyPicture(kCalcDlgKeyVariable);
        seen = pictureOnScreen(DlgControl(d, kCalcDlgKeyVariable), 1102, *wxBLACK, 0);
        d->EndModal(wxID_CANCEL);
    });
    EXPECT_GT(checkedFormInk, 10) << "the checked form shows its formula";
    EXPECT_EQ(before, 1099);  // x
    EXPECT_EQ(formAfter, 2);
    EXPECT_EQ(after, 1102);  // theta
    EXPECT_EQ(seen.darkInInk, darkPixels(1102));
    EXPECT_EQ(seen.darkElse, 0);
    EXPECT_EQ(seen.lightInInk, 0);
}

TEST_F(CalcDialogUi, KeysKeepTheirCaptionsForTestsAndAccessibility) {
    std::map<int, std::pair<wxString, std::string>> seen;
    Run("", 0, 41, [&](CCalcDialog* d) {
        for (int id : {1080, 1087, 1090, 1095, 1098, 1099}) {
            wxWindow* key = DlgControl(d, id);
            AtkObject* a = gtk_widget_get_accessible(key->GetHandle());
            const char* name = a ? atk_object_get_name(a) : nullptr;
            seen[id] = {key->GetLabel(), name ? name : ""};
        }
        d->EndModal(wxID_CANCEL);
    });
    const std::map<int, std::pair<wxString, std::string>> expected = {
        {1080, {"0", "0"}}, {1087, {"7", "7"}},     {1090, {".", "."}},
        {1095, {"*", "*"}}, {1098, {"+/-", "+/-"}}, {1099, {"&x", "x"}},
    };
    EXPECT_EQ(seen, expected);
}

namespace {

// The user's road: the menu rows of the calculator command, the calculator, the sketch.
class ShellCalcUi : public CalcDialogUi {
  protected:
    // The kernel menu item of the execute handler (with these flags, -1 any), brought up to date.
    int ItemOfExecute(int execute, int flags = -1) {
        MenuFlushUpdates();
        for (int i = 0; i < kMenuItemCap; ++i) {
            const MenuItem* it = MenuItemAt(i);
            if (it && it->execute == execute && (flags < 0 || (it->argument & 0xF) == flags))
                return i;
        }
        return -1;
    }
    // The kernel menu item of the calculator command with these flags.
    int CalculatorItem(int flags) { return ItemOfExecute(40, flags); }
    // Chooses the item; the calculator's steps run once it shows.
    void Choose(int item, std::function<void(CCalcDialog*)> steps) {
        whileOpen([steps] { steps(CCalcDialog::Current()); });
        RunKernelItem(item, 400);
    }
    GObj* LastCalc() {
        GObj* found = nullptr;
        for (GObj* o = Front()->firstObject; o; o = o->listNext)
            if (o->objClass == kClassCalc) found = o;
        return found;
    }
    GObj* LastOfClass(int objClass) {
        GObj* found = nullptr;
        for (GObj* o = Front()->firstObject; o; o = o->listNext)
            if (o->objClass == objClass) found = o;
        return found;
    }
    std::u16string CaptionOf(GObj* obj) {
        return MfsTreePlainText(reinterpret_cast<TextObject*>(obj)->tree);
    }
};

}  // namespace

TEST_F(ShellCalcUi, ACalculationAndAPlottedFunctionThroughTheMenus) {
    // "Računalo…": 2+3 and Enter make a calculation showing 5.
    const int calcItem = CalculatorItem(0);
    ASSERT_GE(calcItem, 0);
    bool opened = false, okSeen = false;
    int typedCount = -1;
    Choose(calcItem, [&](CCalcDialog* d) {
        opened = true;
        d->Entry()->SetFocus();
        pump(100);
        sim.Text("2+3");
        ShellRunUntil([] { return CalcEd.count >= 3; }, 3000);
        typedCount = CalcEd.count;
        okSeen = DlgControl(d, 1)->IsEnabled();
        sim.Char(WXK_RETURN);
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(typedCount, 3);
    EXPECT_TRUE(okSeen);
    GObj* calc = LastCalc();
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(reinterpret_cast<CalcObject*>(calc)->part.num.value, 5);
    EXPECT_NE(CaptionOf(calc).find(u"5"), std::u16string::npos) << WxFromWide(CaptionOf(calc));

    // A double click on the calculation opens it for editing: the calculator holds its tokens;
    // Escape leaves it as it was.
    Settle(200);
    int editCount = -1;
    std::string editTitle, newTitle;
    whileOpen([&] {
        CCalcDialog* d = CCalcDialog::Current();
        editCount = CalcEd.count;
        editTitle = std::string(d->GetTitle().utf8_str());
        d->Entry()->SetFocus();
        pump(100);
        sim.Char(WXK_ESCAPE);
    });
    sim.MouseMove(View()->canvas->ClientToScreen(ObjectClientCentre(Front(), calc)));
    pump(100);
    sim.MouseDblClick();
    ShellRunUntil([&] { return editCount >= 0 && !CCalcDialog::Current(); }, 4000);
    pump(200);
    EXPECT_EQ(editCount, 3);
    EXPECT_EQ(LastCalc(), calc);
    EXPECT_EQ(reinterpret_cast<CalcObject*>(calc)->part.num.value, 5);
    EXPECT_EQ(CalcEd.open, 0);
    Choose(calcItem, [&](CCalcDialog* d) {
        newTitle = std::string(d->GetTitle().utf8_str());
        d->Entry()->SetFocus();
        pump(100);
        sim.Char(WXK_ESCAPE);
    });
    EXPECT_NE(editTitle, newTitle) << "the edit has its own title";
    InFront([calc] {
        SelClearSelection();
        SelAddObject(calc);
    });

    // "Nacrtajte novu funkciju...": sin(x) typed by name (the calculation stays selected, so the
    // calculator lists it) and OK make f(x) = sin(x) with its plot in a new system.
    Front()->settings.angleUnit = 0;  // radians: no question about the unit
    const int plotItem = CalculatorItem(5);
    ASSERT_GE(plotItem, 0);
    Choose(plotItem, [&](CCalcDialog* d) {
        d->Entry()->SetFocus();
        pump(100);
        sim.Text("sin(x");
        ShellRunUntil([] { return CalcEd.count >= 3; }, 4000);
        pump(300);
        wxWindow* ok = DlgControl(d, 1);
        sim.MouseMove(ok->ClientToScreen(wxPoint(ok->GetSize().x / 2, ok->GetSize().y / 2)));
        pump(80);
        sim.MouseClick();
    });
    GObj* f = LastCalc();
    ASSERT_NE(f, calc);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(reinterpret_cast<CalcObject*>(f)->form, 0);
    EXPECT_NE(CaptionOf(f).find(u"f"), std::u16string::npos) << WxFromWide(CaptionOf(f));
    GObj* plot = LastOfClass(kClassSampled);
    ASSERT_NE(plot, nullptr);
    auto* system = reinterpret_cast<CoordSystem*>(LastOfClass(kClassCoordSystem));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(calctest::Show({reinterpret_cast<CalcObject*>(f)->tokens,
                              size_t(reinterpret_cast<CalcObject*>(f)->tokenCount)}),
              calctest::Show(calctest::Toks("sin((x))")));  // the name brings its own bracket
    // The point (pi/2, 1) of the system lies on the plot.
    const Rect16 w = Front()->window;
    const wxPoint on(int(system->origin[0] + system->unit[0] * M_PI / 2) - w.left,
                     int(system->origin[1] - system->unit[1]) - w.top);
    Settle(300);
    EXPECT_GT(Inked(on, 2), 0);
    EXPECT_EQ(CalcEd.open, 0);  // the command ended its run
}

// "Novi parametar..." from the calculator's Values pop-up: the parameter dialog opens over the
// calculator, its value goes into the expression as the new parameter; Cancel takes the parameter
// away with the run, OK makes a calculation over it. The drawn menu's keys step onto greyed items
// and past separators: from no hot item, Down takes the greyed title, the next Down "Novi
// parametar..." (the sketch has no values), and Enter chooses it.
TEST_F(ShellCalcUi, ANewParameterFromTheValuesPopUpGoesIntoTheCalculation) {
    const int calcItem = CalculatorItem(0);
    ASSERT_GE(calcItem, 0);
    // Cancel first: the parameter made in the calculator goes with the run; then OK keeps it.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        std::string paramTitle;
        int tokensAfter = -1;
        bool backInCalculator = false, titleHot = false;
        Choose(calcItem, [&](CCalcDialog* d) {
            // The parameter dialog, once it shows over the calculator (after the pop-up that
            // offers it) with its first focus in the name field: 5 and OK.
            CDVNDialog* p = nullptr;
            WhileReady(
                [&] {
                    for (wxWindow* w : wxTopLevelWindows) {
                        auto* dlg = dynamic_cast<CDVNDialog*>(w);
                        if (dlg && dlg != d && DialogReady(dlg) &&
                            wxWindow::FindFocus() == DlgControl(dlg, kParamNameEdit))
                            p = dlg;
                    }
                    return p != nullptr;
                },
                [&] {
                    paramTitle = std::string(p->GetTitle().utf8_str());
                    DialogRetype(sim, DlgControl(p, kParamValueEdit), "5");
                    DialogClick(sim, DlgControl(p, 1), false);
                });
            // The pop-up, once it shows: "Novi parametar..." by the keyboard.
            auto* keys = new wxTimer;
            keys->Bind(wxEVT_TIMER, [this, keys, &titleHot](wxTimerEvent&) {
                static int step = 0;
                CMfsMenu* menu = CMfsMenu::Shown();
                if (!menu || !menu->Window() || !menu->Window()->IsShown()) return;
                if (step == 1) titleHot = menu->HotItem() == -1;
                sim.Char(step < 2 ? WXK_DOWN : WXK_RETURN);
                if (++step < 3) return;
                step = 0;
                keys->Stop();
                wxTheApp->CallAfter([keys] { delete keys; });
            });
            keys->Start(150);
            wxWindow* values = DlgControl(d, kCalcDlgValues);
            sim.MouseMove(values->ClientToScreen(wxPoint(values->GetSize().x / 2, 5)));
            pump(80);
            sim.MouseClick();
            ShellRunUntil([] { return CalcEd.count >= 1; }, 5000);
            pump(300);
            tokensAfter = CalcEd.count;
            backInCalculator = CCalcDialog::Current() == d && d->IsShown();
            d->Entry()->SetFocus();
            pump(100);
            sim.Text("+1");
            ShellRunUntil([] { return CalcEd.count >= 3; }, 3000);
            sim.Char(ok ? WXK_RETURN : WXK_ESCAPE);
        });
        EXPECT_TRUE(titleHot) << "the first Down takes the greyed title";
        EXPECT_EQ(paramTitle, "Novi parametar");
        EXPECT_EQ(tokensAfter, 1);
        EXPECT_TRUE(backInCalculator);
        if (!ok) {
            EXPECT_EQ(LastCalc(), nullptr) << "Cancel takes the new parameter away";
            EXPECT_EQ(CalcEd.open, 0);
            continue;
        }
        GObj* calc = LastCalc();
        ASSERT_NE(calc, nullptr);
        SketchRecord* previous = nullptr;
        SketchSetCurrent(Front(), &previous);  // the parent list lives in the page's arena
        const int parents = ArenaCountOf(calc->parents);
        GObj* param = GObjListAt(calc->parents, 0);
        SketchSetCurrent(previous, nullptr);
        ASSERT_EQ(parents, 1);
        ASSERT_NE(param, nullptr);
        EXPECT_TRUE(CalcIsParameter(param));
        EXPECT_EQ(reinterpret_cast<CalcObject*>(param)->part.num.value, 5);
        EXPECT_EQ(reinterpret_cast<CalcObject*>(calc)->part.num.value, 6);
        EXPECT_EQ(CalcEd.open, 0);
    }
}

// Derivatives on the user's road: Cancel of "Nova funkcija..." leaves the name f free; sin(x) and
// OK make f; the derivative command on f gives the exact f′ = cos(x), and on f′ gives −sin(x);
// editing f to x^3 re-derives both in one step; Ctrl+Z gives all three definitions back, and the
// menu's Redo applies the edit again.
TEST_F(ShellCalcUi, DerivativesFollowAnEditOfTheFunctionAndUndoTakesItBack) {
    Front()->settings.angleUnit = 0;  // radians: no question about the unit
    auto tokens = [](GObj* o) {
        const auto* c = reinterpret_cast<CalcObject*>(o);
        return calctest::Show({c->tokens, size_t(c->tokenCount)});
    };
    auto show = [](const char* notation) { return calctest::Show(calctest::Toks(notation)); };
    const int newFunction = CalculatorItem(kCalcCmdFunction);
    ASSERT_GE(newFunction, 0);
    Choose(newFunction, [&](CCalcDialog* d) {
        d->Entry()->SetFocus();
        pump(100);
        sim.Text("x+1");
        ShellRunUntil([] { return CalcEd.count >= 3; }, 3000);
        sim.Char(WXK_ESCAPE);
    });
    EXPECT_EQ(LastCalc(), nullptr);
    Choose(newFunction, [&](CCalcDialog* d) {
        d->Entry()->SetFocus();
        pump(100);
        sim.Text("sin(x");
        ShellRunUntil([] { return CalcEd.count >= 3; }, 4000);
        pump(200);
        DialogClick(sim, DlgControl(d, 1), false);
    });
    GObj* f = LastCalc();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(CaptionOf(f).substr(0, 4), u"f(x)") << WxFromWide(CaptionOf(f));

    // "Crtajte funkciju(e)" with f selected: the plot passes through (pi/2, 1) of its system.
    const int plotItem = ItemOfExecute(50);
    ASSERT_GE(plotItem, 0);
    InFront([f] {
        SelClearSelection();
        SelAddObject(f);
    });
    RunKernelItem(plotItem, 400);
    ASSERT_NE(LastOfClass(kClassSampled), nullptr);
    auto* system = reinterpret_cast<CoordSystem*>(LastOfClass(kClassCoordSystem));
    ASSERT_NE(system, nullptr);
    const Rect16 w = Front()->window;
    Settle(300);
    EXPECT_GT(Inked(wxPoint(int(system->origin[0] + system->unit[0] * M_PI / 2) - w.left,
                            int(system->origin[1] - system->unit[1]) - w.top),
                    2),
              0);

    // "Definiranje funkcije derivacije" on f, then on the derivative it selected.
    InFront([f] {
        SelClearSelection();
        SelAddObject(f);
    });
    const int derive = ItemOfExecute(51);
    ASSERT_GE(derive, 0);
    RunKernelItem(derive, 400);
    GObj* d = LastCalc();
    ASSERT_NE(d, f);
    EXPECT_EQ(d->genus, 58);
    EXPECT_EQ(tokens(d), show("cos(x)"));
    const std::u16string dCaption = CaptionOf(d);
    EXPECT_NE(dCaption.find(u"="), std::u16string::npos) << WxFromWide(dCaption);
    EXPECT_EQ(dCaption.find(u"≈"), std::u16string::npos) << WxFromWide(dCaption);
    RunKernelItem(derive, 400);
    GObj* d2 = LastCalc();
    ASSERT_NE(d2, d);
    EXPECT_EQ(d2->genus, 58);
    EXPECT_EQ(tokens(d2), show("-1*sin(x)"));

    // The edit: every token selected and deleted, x^3 typed, OK.
    const int editFunction = CalculatorItem(kCalcCmdFunction | kCalcCmdEdit);
    ASSERT_GE(editFunction, 0);
    InFront([f] {
        SelClearSelection();
        SelAddObject(f);
    });
    int emptied = -1;
    Choose(editFunction, [&](CCalcDialog* d) {
        d->Entry()->SetFocus();
        pump(100);
        sim.Char('A', wxMOD_CONTROL);
        pump(150);
        sim.Char(WXK_BACK);
        ShellRunUntil([] { return CalcEd.count == 0; }, 2000);
        emptied = CalcEd.count;
        sim.Text("x^3");
        ShellRunUntil([] { return CalcEd.count >= 3; }, 3000);
        pump(200);
        DialogClick(sim, DlgControl(d, 1), false);
    });
    EXPECT_EQ(emptied, 0);
    EXPECT_EQ(tokens(f), show("x^3"));
    EXPECT_EQ(tokens(d), show("3*x^2"));
    EXPECT_EQ(tokens(d2), show("6*x"));
    EXPECT_EQ(d->genus, 58);
    EXPECT_EQ(d2->genus, 58);
    const std::u16string edited = CaptionOf(d);
    EXPECT_NE(edited, dCaption) << "the caption follows the new definition";

    // Ctrl+Z in the view: one step gives all three back.
    View()->canvas->SetFocus();
    sim.Char('z', wxMOD_CONTROL);
    ShellRunUntil([&] { return tokens(f) != show("x^3"); }, 2000);
    Settle(200);
    EXPECT_EQ(tokens(f), show("sin((x))"));
    EXPECT_EQ(tokens(d), show("cos(x)"));
    EXPECT_EQ(tokens(d2), show("-1*sin(x)"));
    EXPECT_EQ(CaptionOf(d), dCaption);
    EXPECT_EQ(LastCalc(), d2);

    // Redo from the menu applies the edit again.
    const int redo = ItemOfExecute(14, 1);
    ASSERT_GE(redo, 0);
    RunKernelItem(redo, 400);
    EXPECT_EQ(tokens(f), show("x^3"));
    EXPECT_EQ(tokens(d), show("3*x^2"));
    EXPECT_EQ(tokens(d2), show("6*x"));
    EXPECT_EQ(CaptionOf(d), edited);
}

// The calculation commands on the user's road, radians: "Nova funkcija..." (x+1)^2 and its
// derivative, exact and defined at its root x = -1, where its plot passes; the derivative of
// (x+2)^14 right at -3.05; a product of ten sums whose derivative is too deep to write, with alert
// 134, keeping the approximation; and a length edited into an angle, warned about once, its
// dependent calculation following into degrees.
namespace {

class CalcCommandsUi : public ShellCalcUi {
  protected:
    void SetUp() override {
        ShellCalcUi::SetUp();
        Front()->settings.angleUnit = 0;  // radians: no question about the unit
    }
    // A new function typed into "Nova funkcija..." and confirmed; the function.
    GObj* NewFunction(const char* text) {
        const int item = CalculatorItem(kCalcCmdFunction);
        EXPECT_GE(item, 0);
        const size_t typed = calctest::Toks(text).size();
        Choose(item, [&](CCalcDialog* d) {
            d->Entry()->SetFocus();
            pump(100);
            sim.Text(text);
            ShellRunUntil([&] { return size_t(CalcEd.count) >= typed; }, 5000);
            pump(200);
            DialogClick(sim, DlgControl(d, 1), false);
        });
        return LastCalc();
    }
    // The derivative command on the function; the derivative it made.
    GObj* Derive(GObj* f) {
        InFront([f] {
            SelClearSelection();
            SelAddObject(f);
        });
        const int derive = ItemOfExecute(51);
        EXPECT_GE(derive, 0);
        RunKernelItem(derive, 400);
        GObj* d = LastCalc();
        return d != f ? d : nullptr;
    }
    std::string Caption(GObj* obj) { return std::string(WxFromWide(CaptionOf(obj)).utf8_str()); }
    // "Nova funkcija..." (x+1)^2 and the derivative command: "=", f'(-1) = 0, and its plot
    // passing through (-1, 0).
    void DeriveAPowerOfASum() {
        GObj* f = NewFunction("(x+1)^2");
        ASSERT_NE(f, nullptr);
        GObj* d = Derive(f);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->genus, 58);
        EXPECT_NE(Caption(d).find(" = "), std::string::npos) << Caption(d);
        EXPECT_EQ(Caption(d).find("≈"), std::string::npos) << Caption(d);
        double v = 1;
        bool defined = false;
        InFront([&] { defined = CalcEvalAt(d, &v, -1); });
        ASSERT_TRUE(defined) << "f'(-1)";
        EXPECT_EQ(v, 0);
        // Its plot: the pixel at x = -1 is the plot's.
        InFront([d] {
            SelClearSelection();
            SelAddObject(d);
        });
        RunKernelItem(ItemOfExecute(50), 400);
        GObj* plot = LastOfClass(kClassSampled);
        ASSERT_NE(plot, nullptr);
        auto* system = reinterpret_cast<CoordSystem*>(LastOfClass(kClassCoordSystem));
        ASSERT_NE(system, nullptr);
        const Rect16 w = Front()->window;
        const wxPoint root(int(std::lround(system->origin[0] - system->unit[0])) - w.left,
                           int(std::lround(system->origin[1])) - w.top);
        const wxPoint rising(int(std::lround(system->origin[0])) - w.left,
                             int(std::lround(system->origin[1] - 2 * system->unit[1])) - w.top);
        InFront([] { SelClearSelection(); });
        ASSERT_TRUE(ShellRunUntil([&] { return Inked(rising, 1) > 0; }, 3000)) << "f'(0) = 2 drawn";
        const plat::PixelView back = plattest::ViewOf(View()->core.port.backDC);
        int plotColoured = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                plotColoured += plattest::RgbAt(back, root.x + dx, root.y + dy) == plot->colour;
        EXPECT_GT(plotColoured, 0) << "the plot passes through (-1, 0)";
    }
    // (x+2)^14 derived right under "=", written as the power 14*(x+2)^13; a product of ten sums,
    // whose derivative by the product rule nests deeper than a definition may: alert 134 by
    // itself, the approximation kept.
    void DeriveAHighPowerAndARunaway() {
        GObj* f = NewFunction("(x+2)^14");
        ASSERT_NE(f, nullptr);
        GObj* d = Derive(f);
        ASSERT_NE(d, nullptr);
        double v = 0;
        bool defined = false;
        InFront([&] { defined = CalcEvalAt(d, &v, -3.05); });
        ASSERT_TRUE(defined);
        // 14 (-1.05)^13 = -26.39908... (by hand).
        const double truth = 14 * std::pow(-1.05, 13);
        EXPECT_EQ(d->genus, 58) << Caption(d);
        EXPECT_NEAR(v, truth, 1e-12 * std::fabs(truth)) << Caption(d);
        EXPECT_NE(Caption(d).find("(x + 2)^13"), std::string::npos) << Caption(d);
        EXPECT_EQ(Caption(d).find("e+"), std::string::npos) << Caption(d);

        GObj* g = NewFunction("(x+1)*(x+2)*(x+3)*(x+4)*(x+5)*(x+6)*(x+7)*(x+8)*(x+9)*(x+10)");
        ASSERT_NE(g, nullptr);
        BoxAnswerer boxes(true);
        GObj* dg = Derive(g);
        ASSERT_TRUE(ShellRunUntil([&] { return !boxes.texts.empty(); }, 10000));
        pump(200);
        ASSERT_NE(dg, nullptr);
        EXPECT_EQ(Unwrapped(boxes.texts),
                  std::vector<std::string>{"Derivacije: Jedna ili više derivacija su presložene za "
                                           "točno (egzaktno) deriviranje. Dobit će se približna "
                                           "derivacija."});
        EXPECT_EQ(dg->genus, 59);
        EXPECT_NE(Caption(dg).find("≈"), std::string::npos) << Caption(dg);
    }
};

}  // namespace

TEST_F(CalcCommandsUi, TheDerivativeOfAPowerOfASumIsExactAndDefinedAtItsRoot) {
    DeriveAPowerOfASum();
}

// In a sketch measuring degrees: no trigonometry, so no question about the unit, and the same
// exact derivative.
TEST_F(CalcCommandsUi, TheDerivativeOfAPowerOfASumInDegreesAsksNothing) {
    Front()->settings.angleUnit = 1;
    BoxAnswerer boxes(true);
    DeriveAPowerOfASum();
    EXPECT_EQ(boxes.texts, std::vector<std::string>{});
    EXPECT_EQ(Front()->settings.angleUnit, 1) << "the degrees stay";
}

TEST_F(CalcCommandsUi, AHighPowerIsRightAndARunawayDerivationKeepsTheApproximation) {
    DeriveAHighPowerAndARunaway();
}

TEST_F(CalcCommandsUi, AHighPowerAndARunawayInDegrees) {
    Front()->settings.angleUnit = 1;
    DeriveAHighPowerAndARunaway();
    EXPECT_EQ(Front()->settings.angleUnit, 1);
}

TEST_F(CalcCommandsUi, ALengthEditedIntoAnAngleWarnsOnceAndItsDependentFollows) {
    GObj *length = nullptr, *twice = nullptr;
    InFront([&] {
        length = calctest::MakeCaptionedCalculation("3 cm*1", {}, 3);
        twice = calctest::MakeCaptionedCalculation("$0*2", {length}, 3);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_TRUE(length && twice);
    ASSERT_EQ(reinterpret_cast<CalcObject*>(twice)->program.distanceExponent, 1);
    Settle(200);
    // A double click on the length opens it in the calculator: everything replaced by 30 and the
    // degree unit from the Units pop-up, then OK.
    BoxAnswerer boxes(true);
    bool edited = false;
    whileOpen([&] {
        CCalcDialog* d = CCalcDialog::Current();
        d->Entry()->SetFocus();
        pump(100);
        sim.Char('A', wxMOD_CONTROL);
        pump(150);
        sim.Char(WXK_BACK);
        ShellRunUntil([] { return CalcEd.count == 0; }, 2000);
        sim.Text("30");
        ShellRunUntil([] { return CalcEd.count >= 2; }, 2000);
        ClickPopUp(
            d, kCalcDlgUnits,
            [&](CMfsMenu* menu) {
                if (menu->Count() < 3) return false;
                const wxRect item = menu->ItemScreenRect(menu->Count() - 1);  // degrees
                sim.MouseMove(item.GetPosition() + wxPoint(item.width / 2, item.height / 2));
                pump(80);
                sim.MouseClick();
                return true;
            },
            [] { return CalcEd.count >= 3 && !CMfsMenu::Shown(); }, 5000);
        pump(200);
        edited = CalcEd.count == 3;
        DialogClick(sim, DlgControl(d, 1), false);
    });
    sim.MouseMove(View()->canvas->ClientToScreen(ObjectClientCentre(Front(), length)));
    pump(100);
    sim.MouseDblClick();
    ASSERT_TRUE(ShellRunUntil([&] { return edited && !CCalcDialog::Current(); }, 8000));
    ShellRunUntil([&] { return !boxes.texts.empty(); }, 3000);
    pump(300);
    EXPECT_EQ(Unwrapped(boxes.texts),
              std::vector<std::string>{"Upozorenje o jedinicama: Mijenjanje "
                                       "veličine utječe na postojeće objekte u "
                                       "zavisnosti o dimenziji rezultata."});
    EXPECT_EQ(reinterpret_cast<CalcObject*>(twice)->program.angleExponent, 1);
    EXPECT_EQ(reinterpret_cast<CalcObject*>(twice)->program.distanceExponent, 0);
    // Twice 30 degrees, shown in the sketch's radians.
    EXPECT_NE(Caption(twice).find("(π/3) radijani"), std::string::npos) << Caption(twice);
}

namespace {

// Derivatives' captions on the user's road: f(x) = sin(x) made in the calculator, its derivative
// and the derivative of that through Graf; the captions name each level once, in their text and
// in the pixels of the view.
class DerivativeCaptionsUi : public ShellCalcUi {
  protected:
    void SetUp() override {
        ShellCalcUi::SetUp();
        Front()->settings.angleUnit = 0;  // radians: no question about the unit
    }
    // Makes or edits (edit: the function selected first) a function through the calculator.
    GObj* Define(const char* notation, GObj* edit = nullptr) {
        if (edit)
            InFront([edit] {
                SelClearSelection();
                SelAddObject(edit);
            });
        const int item = CalculatorItem(kCalcCmdFunction | (edit ? kCalcCmdEdit : 0));
        EXPECT_GE(item, 0);
        const int tokens = int(std::strlen(notation));
        Choose(item, [&](CCalcDialog* d) {
            d->Entry()->SetFocus();
            pump(100);
            if (edit) {
                sim.Char('A', wxMOD_CONTROL);
                pump(150);
                sim.Char(WXK_BACK);
                ShellRunUntil([] { return CalcEd.count == 0; }, 2000);
            }
            sim.Text(notation);
            ShellRunUntil([&] { return CalcEd.count >= tokens; }, 4000);
            pump(200);
            DialogClick(sim, DlgControl(d, 1), false);
        });
        return edit ? edit : LastCalc();
    }
    // Graf > "Definiranje funkcije derivacije" on the function; the derivative it made.
    GObj* Derive(GObj* f) {
        InFront([f] {
            SelClearSelection();
            SelAddObject(f);
        });
        const int item = ItemOfExecute(51);
        EXPECT_GE(item, 0);
        RunKernelItem(item, 400);
        return LastCalc();
    }
    // Renames the object on the Oznaka page of its Svojstva sheet, chosen in the menu bar.
    void Rename(GObj* obj, const char* name) {
        bool done = false;
        WhileDialogOpen([&] {
            CPropDlg* d = ShownPropSheet();
            ASSERT_NE(d, nullptr);
            DVNPropPage* page = PropSheetShowPage(d, kLabelPage);
            ASSERT_NE(page, nullptr);
            auto* edit = dynamic_cast<wxTextCtrl*>(DlgControl(page, kLabelEdit));
            ASSERT_NE(edit, nullptr);
            DialogClick(sim, edit);
            edit->SelectAll();
            sim.Text(name);
            pump(200);
            DialogClick(sim, DlgControl(d, 1), false);
            done = true;
        });
        InFront([obj] {
            SelClearSelection();
            SelAddObject(obj);
        });
        MenuFlushUpdates();
        int item = -1;
        ASSERT_TRUE(MenuFirstItemOfRow(kPropertiesRow, &item));
        wxMenuItem* entry =
            app_->MainFrame()->GetMenuBar()->FindItem(CommandIdToToolkit(kCmdKernelFirst + item));
        ASSERT_TRUE(entry && entry->IsEnabled());
        gtk_menu_item_activate(GTK_MENU_ITEM(entry->GetMenuItem()));
        ASSERT_TRUE(ShellRunUntil([&] { return done && !ShownPropSheet(); }, 8000));
        pump(200);
    }
    void Undo() {
        ASSERT_TRUE(FocusFirstView());
        sim.Char('z', wxMOD_CONTROL);
        pump(400);
    }
    void Redo() {
        const int item = ItemOfExecute(14, 1);
        ASSERT_GE(item, 0);
        RunKernelItem(item, 400);
    }
    // How many columns of the view's pixels show ink between the start of the caption's text and
    // the bracket of its variable: the name and its primes as drawn. The bracket is found in the
    // caption's laid-out tree, counted from the caption's first inked column.
    int NameInk(GObj* caption) {
        InFront([] {
            SelClearSelection();
            SketchUnionUpdateRect(nullptr);
            ViewPaintRefresh(1);
        });
        const auto* t = reinterpret_cast<TextObject*>(caption);
        ShellRunUntil([t] { return t->tree && !t->tree->dirty; }, 1000);
        pump(300);
        int bracket = -1;
        std::function<void(MfsNode*, int)> walk = [&](MfsNode* n, int x) {
            for (; n && bracket < 0; n = n->next) {
                if (n->type == kMfsParens) {
                    bracket = x + n->x;
                    return;
                }
                walk(n->firstChild, x + n->x);
            }
        };
        walk(t->tree, 0);
        if (bracket < 0) return -1;
        const Rect16 w = Front()->window;
        const Rect16 box = caption->bounds;
        const plat::PixelView back = plattest::ViewOf(View()->core.port.backDC);
        const COLORREF paper = plattest::RgbAt(back, 2, 2);
        auto inked = [&](int x) {
            for (int y = box.top; y < box.bottom; ++y)
                if (plattest::RgbAt(back, x - w.left, y - w.top) != paper) return true;
            return false;
        };
        int left = box.left;
        while (left < box.right && !inked(left)) ++left;
        int columns = 0;
        for (int x = left; x < left + bracket && x < box.right; ++x) columns += inked(x) ? 1 : 0;
        return columns;
    }
    // The caption's text before " = ", and after it.
    static std::u16string Head(const std::u16string& caption) {
        return caption.substr(0, caption.find(u" = "));
    }
    static std::u16string Rest(const std::u16string& caption) {
        const size_t at = caption.find(u" = ");
        return at == std::u16string::npos ? u"" : caption.substr(at + 3);
    }
    // The heads of the function's and its two derivatives' captions, and the primes drawn: the
    // name of each level shows more ink than the one before it.
    void ExpectHeads(GObj* f, GObj* d, GObj* d2, const std::u16string& name, const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(Head(CaptionOf(f)), name + u"(x)") << WxFromWide(CaptionOf(f));
        EXPECT_EQ(Head(CaptionOf(d)), name + u"'(x)") << WxFromWide(CaptionOf(d));
        EXPECT_EQ(Head(CaptionOf(d2)), name + u"''(x)") << WxFromWide(CaptionOf(d2));
        const int inkF = NameInk(f), inkD = NameInk(d), inkD2 = NameInk(d2);
        EXPECT_GT(inkF, 0);
        EXPECT_GT(inkD, inkF) << "one prime drawn";
        EXPECT_GT(inkD2, inkD) << "two primes drawn";
    }
    static constexpr int kPropertiesRow = 80, kLabelPage = 169, kLabelEdit = 1064;
};

}  // namespace

// f(x) = sin(x), its derivative and the derivative of that: f'(x) = cos(x) and f''(x) = -sin(x);
// after an edit of f to x^3, after renaming f to g, and after Undo and Redo of each, every
// caption primes the function's own name once per level, and the view draws the primes.
TEST_F(DerivativeCaptionsUi, ADerivativeNamesItsFunctionPrimedOncePerLevel) {
    GObj* f = Define("sin(x");
    ASSERT_NE(f, nullptr);
    GObj* d = Derive(f);
    ASSERT_NE(d, f);
    GObj* d2 = Derive(d);
    ASSERT_NE(d2, d);
    ExpectHeads(f, d, d2, u"f", "the derivative command");
    EXPECT_EQ(Rest(CaptionOf(d)), u"cos(x)");
    EXPECT_NE(Rest(CaptionOf(d2)).find(u"sin(x)"), std::u16string::npos);
    const std::u16string first = CaptionOf(d), second = CaptionOf(d2);

    Define("x^3", f);
    ExpectHeads(f, d, d2, u"f", "the edit");
    const std::u16string edited = CaptionOf(d), edited2 = CaptionOf(d2);
    EXPECT_NE(edited, first);
    Undo();
    ExpectHeads(f, d, d2, u"f", "undo of the edit");
    EXPECT_EQ(CaptionOf(d), first);
    EXPECT_EQ(CaptionOf(d2), second);
    Redo();
    ExpectHeads(f, d, d2, u"f", "redo of the edit");
    EXPECT_EQ(CaptionOf(d), edited);
    EXPECT_EQ(CaptionOf(d2), edited2);

    Rename(f, "g");
    ExpectHeads(f, d, d2, u"g", "the rename");
    EXPECT_EQ(Rest(CaptionOf(d)), Rest(edited));
    Undo();
    ExpectHeads(f, d, d2, u"f", "undo of the rename");
    EXPECT_EQ(CaptionOf(d), edited);
    EXPECT_EQ(CaptionOf(d2), edited2);
    Redo();
    ExpectHeads(f, d, d2, u"g", "redo of the rename");
}

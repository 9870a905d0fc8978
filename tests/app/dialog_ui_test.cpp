// The dialog framework in the running shell: a dialog built from a template table opens where the
// placement rules say, answers help, Esc, OK with a bad field, keeps the kernel ticking, relays
// out its controls when it grows; the semi-modal run picks in the sketch view and beeps on the
// main frame; the expression edit substitutes, filters, reports once and updates live. Real
// windows, real message boxes, synthetic input.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/errordlg.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/smartedit.h"
#include "app/wxtext.h"
#include "dialogs/dlglayout.h"
#include "draw/viewpaint.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "plat/system.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/fake_services.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tools/toolsvc.h"

namespace {

// A test layout: an integer edit, an expression edit, a drop-down list, OK, Cancel, Help.
const DialogControl kControls[] = {
    {DlgKind::kLText, 65535, 7, 9, 40, 8, 0, u"Broj:"},
    {DlgKind::kEdit, 1001, 50, 7, 80, 12, 0, u""},
    {DlgKind::kLText, 65535, 7, 25, 40, 8, 0, u"Izraz:"},
    {DlgKind::kEdit, 1002, 50, 23, 80, 12, 0, u""},
    {DlgKind::kComboList, 1003, 50, 39, 80, 60, 0, u""},
    {DlgKind::kDefPush, 1, 143, 7, 50, 14, 0, u"U redu"},
    {DlgKind::kPush, 2, 143, 25, 50, 14, 0, u"Poništite"},
    {DlgKind::kPush, 57670, 143, 43, 50, 14, 0, u"Pomoć"},
};
// The last value is the number of rows in kControls. A control added to that table needs it raised
// too.
const DialogTemplate kTemplate = {9001, u"Pokus", 200, 64, kControls, 8};

// The data one test shares with its dialog. The dialog, the callback and the pick handler all hold
// plain pointers to it, so it has to outlive the dialog's run.
struct Record {
    FieldDescriptor number;  // 0 ... 100 in 1001
    FieldDescriptor real;    // in the expression edit 1002
    int callbacks = 0;
    int answer = 0;  // what the callback returns
};

// The data pointer is the Record that TestDialog hands to the CDVNDialog constructor, so each test
// counts its own callbacks and chooses the answer through r.answer.
int recordCallback(void* data) {
    auto* r = static_cast<Record*>(data);
    ++r->callbacks;
    return r->answer;
}

class TestDialog : public CDVNDialog {
  public:
    // The picks argument goes straight to the base class. The tests pass true for a semi-modal run
    // and false for a plain modal one.
    TestDialog(Record* r, bool picks)
        : CDVNDialog(&kTemplate, recordCallback, r, picks, nullptr), record(r) {}
    // Attaches the expression edit to control 1002 and fills the list. The list in 1003 takes no
    // part in the data exchange below, so its two entries only give the control some content.
    void OnInitDialog() override {
        edit = AttachSmartEdit(1002, nullptr);
        auto* combo = dynamic_cast<wxComboBox*>(DlgControl(this, 1003));
        combo->Append("Jedan");
        combo->Append("Dva");
    }
    // One routine serves both directions: with ctx->save false the record goes into the controls,
    // with it true the controls go into the record. Only loading passes are counted, which lets a
    // test see a reload, or that none ever happened.
    bool DoDataExchange(DlgExchange* ctx) override {
        if (!ctx->save) ++loads;
        bool ok = ExchangeFields(&record->number, 1001, !ctx->save, true, ctx);
        // The call stands before "&& ok" so that field 1002 is exchanged even when 1001 has
        // failed. The other way round, short-circuiting would skip it.
        ok = ExchangeFields(&record->real, 1002, !ctx->save, true, ctx) && ok;
        return ok;
    }
    Record* record;
    SmartEdit* edit = nullptr;
    int loads = 0;
};

// The two numbers after the value 42 are the limits, the upper one first: 100, then 0. The range
// message in the bad-integer test is built on them.
Record freshRecord() {
    Record r;
    r.number = {kFieldInteger, kFieldEnabled | kFieldShown, {.i = 42}, 100, 0};
    r.real = {kFieldReal, kFieldEnabled | kFieldShown, {.d = 1.5}, 0, 0};
    return r;
}

// Runs steps inside the loop of the dialog that opens next, once it shows.
void whileOpen(std::function<void()> steps) {
    WhileDialogOpen(std::move(steps));
}

// The condition is never true, so only the time limit ends the run. It gives the shell a fixed
// span in which to handle events.
void pump(int ms) {
    ShellRunUntil([] { return false; }, ms);
}

// Shared by the whole file because the replacement link opener is a plain function with no user
// pointer. A test must clear it before it counts links.
std::vector<std::u16string> openedLinks;
int recordOpenUrl(const char16_t*, const char16_t* link, int) {
    // A null link is stored as an empty string, so the call still counts.
    openedLinks.push_back(link ? link : u"");
    return 0;
}

class DialogFixture : public ShellFixture {
  protected:
    // The remembered position must be forgotten, or a dialog closed in an earlier test would
    // decide where the first one here opens. The beep count likewise starts from zero.
    void SetUp() override {
        ShellFixture::SetUp();
        ASSERT_TRUE(FocusFirstView());
        DialogLastPositionForget();
        plat::ResetBeepCount();
    }
    // A click on a window; settle false leaves the events to the dialog's own loop (a click that
    // ends the dialog must reach its loop, not a nested one).
    void click(wxWindow* w, wxPoint at = wxPoint(-1, -1), bool settle = true) {
        // A negative x asks for the middle of the window; y is not looked at. A window of 80 by 24
        // is clicked at (40, 12).
        if (at.x < 0) at = wxPoint(w->GetSize().x / 2, w->GetSize().y / 2);
        sim.MouseMove(w->ClientToScreen(at));
        // The move is given time to be handled before the button goes down, so the click finds the
        // pointer already over its target.
        pump(80);
        sim.MouseClick();
        if (settle) pump(150);
    }
    // Types at the end of an edit's text.
    void focusAndType(wxWindow* w, const char* text) {
        w->SetFocus();
        pump(80);
        // With the caret at the end, successive calls add to the text: "2p", then "a", then "."
        // build on one another.
        if (auto* t = dynamic_cast<wxTextCtrl*>(w)) t->SetInsertionPointEnd();
        sim.Text(text);
        pump(200);
    }
    wxUIActionSimulator sim;
};

class DialogFrameworkUi : public DialogFixture {};

// The first dialog must open at the centred place. It is then moved and closed, and a second
// dialog must open at the spot where the first one was left.
TEST_F(DialogFrameworkUi, OpensCentredThenWhereTheLastOneClosed) {
    Record r = freshRecord();
    wxPoint first, expected;
    {
        TestDialog d(&r, false);
        // DoModal does not return until the dialog ends, so the steps are handed over beforehand
        // and run inside its loop. They have to end the dialog themselves, or DoModal would keep
        // waiting.
        whileOpen([&] {
            first = d.GetPosition();
            const wxRect main = app_->MainFrame()->GetScreenRect();
            const wxSize size = d.GetSize();
            // Centred across, but only a third of the way down. With the frame at left 100, width
            // 1000 and a dialog 300 wide, x is (100 + 100 + 1000 - 300) / 2 = 450. With top 30,
            // height 800 and a dialog 200 high, y is (30 + 30 + 800 - 200) / 3 = 220.
            expected = wxPoint((main.GetLeft() + main.GetLeft() + main.width - size.x) / 2,
                               (main.GetTop() + main.GetTop() + main.height - size.y) / 3);
            d.Move(130, 95);
            pump(100);
            d.EndModal(wxID_CANCEL);
        });
        EXPECT_EQ(d.DoModal(), wxID_CANCEL);
    }
    EXPECT_EQ(first, expected);
    TestDialog second(&r, false);
    wxPoint at;
    whileOpen([&] {
        at = second.GetPosition();
        second.EndModal(wxID_CANCEL);
    });
    second.DoModal();
    EXPECT_EQ(at, wxPoint(130, 95));
}

TEST_F(DialogFrameworkUi, HelpEscapeAndABadIntegerOnOk) {
    ShellServicesGuard guard(InstalledServices<ShellServices, ShellServicesInstall>());
    // The replacement collects the links, so the test can count them and no help page opens on the
    // desktop.
    guard.record().UiOpenUrl = recordOpenUrl;
    openedLinks.clear();
    Record r = freshRecord();
    // Declared outside the dialog's scope, so that a message arriving after the dialog is gone
    // would still be collected and counted.
    BoxAnswerer boxes(true);
    {
        TestDialog d(&r, false);
        d.SetHelpTopic(5);
        whileOpen([&] {
            auto* number = DlgControl(&d, 1001);
            number->SetFocus();
            pump(80);
            sim.Char(WXK_F1);
            pump(150);
            click(DlgControl(&d, 57670));
            // One link comes from F1 in the number field and one from the Help button; neither
            // closes the dialog.
            EXPECT_EQ(openedLinks.size(), 2u);
            EXPECT_TRUE(d.IsShown());
            // A bad number and OK: the message, the dialog stays, the focus on the field.
            static_cast<wxTextCtrl*>(number)->ChangeValue("abc");
            click(DlgControl(&d, 1));
            pump(300);
            EXPECT_TRUE(d.IsShown());
            EXPECT_EQ(wxWindow::FindFocus(), number);
            // After the refusal the edit shows the record's 42 again in place of "abc".
            EXPECT_EQ(static_cast<wxTextCtrl*>(number)->GetValue(), "42");
            // Esc closes with Cancel, with no message about what the field holds.
            static_cast<wxTextCtrl*>(number)->ChangeValue("abc");
            number->SetFocus();
            pump(80);
            // No pump follows the key: it is left for the dialog's own loop, which must be the one
            // to end.
            sim.Char(WXK_ESCAPE);
        });
        EXPECT_EQ(d.DoModal(), wxID_CANCEL);
    }
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Upišite vrijednost između 0 i 100.");
    // Neither the refused OK nor Esc wrote anything into the record.
    EXPECT_EQ(r.number.value.i, 42);
    // Gives a late message time to appear before the count is checked again.
    pump(300);
    EXPECT_EQ(boxes.texts.size(), 1u);
}

// Every template with a Help button, run as a dialog whose caller gave no help topic: a click on
// "Pomoć" opens the help page that documents the template.
TEST_F(DialogFrameworkUi, EveryHelpButtonWithoutATopicOpensThePageOfItsTemplate) {
    ShellServicesGuard guard(InstalledServices<ShellServices, ShellServicesInstall>());
    guard.record().UiOpenUrl = recordOpenUrl;
    int buttons = 0;
    for (size_t i = 0; i < kResDialogCount; ++i) {
        const DialogTemplate& t = kResDialogs[i];
        bool help = false;
        // Looks for a Help button the user can reach; a template whose button is flagged hidden is
        // skipped.
        for (int c = 0; c < t.controlCount; ++c)
            help = help || (t.controls[c].id == 57670 && !(t.controls[c].flags & kDlgHidden));
        if (!help) continue;
        SCOPED_TRACE("template " + std::to_string(t.id));
        ++buttons;
        // Links of the previous template must go, since exactly one is expected for each.
        openedLinks.clear();
        {
            CDVNDialog d(t.id);
            whileOpen([&] {
                click(DlgControl(&d, 57670));
                d.EndModal(wxID_CANCEL);
            });
            d.DoModal();
        }
        ASSERT_EQ(openedLinks.size(), 1u);
        const std::string link = WxFromWide(openedLinks[0]).utf8_string();
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for the prefix.
        ASSERT_EQ(link.rfind("help://", 0), 0u) << link;
        // The help folder the build writes beside the program.
        const std::filesystem::path page =
            std::filesystem::path(DV_DORVANE_PATH).parent_path() / "Dorvane Help" / link.substr(7);
        std::ifstream in(page);
        ASSERT_TRUE(in.good()) << page;
        std::stringstream text;
        text << in.rdbuf();
        // The page must hold a level-two heading whose id is "prozor-" followed by the template
        // number. The search is for the exact text, so another attribute in that heading would
        // make it fail.
        EXPECT_NE(text.str().find("<h2 id=\"prozor-" + std::to_string(t.id) + "\">"),
                  std::string::npos)
            << page;
    }
    // Without this the test would pass if no template had a visible Help button.
    EXPECT_GT(buttons, 0);
}

TEST_F(DialogFrameworkUi, TheKernelTicksWhileItIsOpen) {
    KernelTicker ticker;
    for (bool semiModal : {false, true}) {
        SCOPED_TRACE(semiModal);
        Record r = freshRecord();
        TestDialog d(&r, semiModal);
        int during = 0;
        whileOpen([&] {
            const int before = ticker.Ticks();
            pump(700);
            // Only the ticks of these 700 ms count, not those from before the dialog opened. The
            // bound of 5 below is kept low so that a slow machine still passes.
            during = ticker.Ticks() - before;
            d.EndModal(wxID_OK);
        });
        EXPECT_EQ(d.DoModal(), wxID_OK);
        EXPECT_GE(during, 5);
    }
}

// No steps are queued, because the dialog's loop must never start. DoModal returns at once, and a
// load count of 0 shows that the controls were not even filled.
TEST_F(DialogFrameworkUi, AHiddenMainWindowShowsNothingAndAnswersCancel) {
    Record r = freshRecord();
    TestDialog d(&r, false);
    app_->MainFrame()->Hide();
    EXPECT_EQ(d.DoModal(), wxID_CANCEL);
    EXPECT_FALSE(d.IsShown());
    EXPECT_EQ(d.loads, 0);
    // Undoes the Hide above; while the frame is hidden a dialog answers Cancel without showing.
    app_->MainFrame()->Show();
    pump(200);
}

TEST_F(DialogFrameworkUi, GrowingRelaysOutTheAnchoredControlsNeverBelowTheMinimum) {
    // The row of zeros ends the list, since SetAnchors is given no count.
    static const DialogAnchor anchors[] = {{1001, kAnchorStretchX, 0},
                                           {1, kAnchorMoveX, 0},
                                           {1003, kAnchorCentreX | kAnchorMoveY, 0},
                                           {0, 0, 0}};
    Record r = freshRecord();
    TestDialog d(&r, false);
    d.SetAnchors(anchors, true);
    wxRect edit0, ok0, edit1, ok1, list0, list1, edit2;
    whileOpen([&] {
        edit0 = DlgControl(&d, 1001)->GetRect();
        ok0 = DlgControl(&d, 1)->GetRect();
        list0 = DlgControl(&d, 1003)->GetRect();
        const wxSize c = d.GetClientSize();
        // The growth of 60 by 30 is shared out by the anchors: the stretched edit gains 60 in
        // width, OK moves 60 to the right, and the centred list moves half of that, 30, and 30
        // down.
        d.SetClientSize(c.x + 60, c.y + 30);
        pump(300);
        edit1 = DlgControl(&d, 1001)->GetRect();
        ok1 = DlgControl(&d, 1)->GetRect();
        list1 = DlgControl(&d, 1003)->GetRect();
        // Now smaller than at opening. The edit must return to its opening width and not lose a
        // further 40.
        d.SetClientSize(c.x - 40, c.y - 20);
        pump(300);
        edit2 = DlgControl(&d, 1001)->GetRect();
        d.EndModal(wxID_CANCEL);
    });
    d.DoModal();
    EXPECT_EQ(edit1.width, edit0.width + 60);
    EXPECT_EQ(ok1.x, ok0.x + 60);
    EXPECT_EQ(list1.x, list0.x + 30);
    EXPECT_EQ(list1.y, list0.y + 30);
    EXPECT_EQ(edit2.width, edit0.width);  // laid out for the opening size, no smaller
}

TEST_F(DialogFrameworkUi, TheMessageDialogGrowsForALongTextAndEnterAnswersOk) {
    const DialogTemplate* t = ResFindDialog(kErrorDialogTemplate);
    ASSERT_NE(t, nullptr);
    // Both stay at zero if the steps find no dialog, and then the comparison at the end fails, as
    // 0 is not greater than 0.
    wxSize shown, templateSize;
    // UiErrorDialog builds its dialog itself, so the steps have no pointer to it. They search the
    // top-level windows for a visible CDVNDialog that has the message area.
    whileOpen([&] {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* d = dynamic_cast<CDVNDialog*>(w);
            if (!d || !d->IsShown() || !DlgControl(d, kErrorDialogArea)) continue;
            shown = d->GetClientSize();
            // The template is measured in dialog units and the client area in pixels, so one has
            // to be converted before they can be compared.
            templateSize = d->ConvertDialogToPixels(wxSize(t->w, t->h));
            DlgControl(d, 1)->SetFocus();
        }
        pump(100);
        sim.Char(WXK_RETURN);
    });
    std::u16string text;
    for (int i = 0; i < 30; ++i)
        text += u"Ova točka ne postoji jer neki njezini roditelji nedostaju. ";
    EXPECT_EQ(UiErrorDialog(1, text.c_str(), u"Poruka", 0, 0), kMsgBoxOk);
    EXPECT_GT(shown.y, templateSize.y);
}

// ---- semi-modal runs ---------------------------------------------------------------------------

int picks = 0;
int acceptAny(GObj*, int, void*) {
    return 1;
}
// Changes only the record, never the control. When the edit later shows 77, that can only come
// from a reload after the pick.
void pickOne(GObj*, GObj*, int, void* user, int32_t*) {
    ++picks;
    static_cast<Record*>(user)->number.value.i = 77;
}

class DialogSemiModalUi : public DialogFixture {};

// One semi-modal run is taken through five clicks or boxes in turn: a pick on the point, a click
// on the palette, one on empty paper, one with a list dropped down, and a message box. The beep
// count is reset before each click whose beeps are checked.
TEST_F(DialogSemiModalUi, PicksInTheViewBeepsElsewhereAndPassesToBoxesAndDroppedLists) {
    CDVNView* view = View();
    SketchRecord* front = view->Doc()->Front();
    SketchRecord* previous = nullptr;
    // The point is made in the current sketch, so the front page is made current for it and the
    // previous sketch is put back afterwards.
    SketchSetCurrent(front, &previous);
    GObj* point = ScenePoint(150, 120);
    ASSERT_NE(point, nullptr);
    SketchUnionUpdateRect(nullptr);
    ViewPaintRefresh(1);
    SketchSetCurrent(previous, nullptr);
    pump(200);

    Record r = freshRecord();
    r.answer = 0;
    TestDialog d(&r, true);
    picks = 0;
    SketchSetCurrent(front, &previous);
    // Tracking starts before the dialog runs and carries the record as its user pointer, which is
    // how pickOne reaches the field the dialog shows.
    HoverBeginTracking(acceptAny, pickOne, nullptr, nullptr, &r);
    SketchSetCurrent(previous, nullptr);
    int loadsBefore = 0, beepsOnPalette = -1, beepsOnEmpty = -1, boxAnswered = 0;
    wxString numberAfterPick;
    whileOpen([&] {
        EXPECT_EQ(CDVNDialog::HookDialog(), &d);
        EXPECT_TRUE(DialogSemiModal());
        EXPECT_TRUE(app_->MainFrame()->IsEnabled());
        loadsBefore = d.loads;
        d.Move(900, 750);  // clear of the view's point
        pump(100);
        // The same view coordinates at which the point was made, so the click lands on it.
        sim.MouseMove(view->canvas->ClientToScreen(wxPoint(150, 120)));
        pump(150);
        sim.MouseClick();
        pump(250);
        numberAfterPick = static_cast<wxTextCtrl*>(DlgControl(&d, 1001))->GetValue();
        plat::ResetBeepCount();
        click(reinterpret_cast<wxWindow*>(static_cast<CMainFrame*>(app_->MainFrame())->Palette()),
              wxPoint(20, 20));
        beepsOnPalette = int(plat::BeepCount());
        plat::ResetBeepCount();
        // Far from the only point the test made, at (150, 120), so there is nothing to pick and
        // the click must beep.
        click(view->canvas, wxPoint(400, 300));
        beepsOnEmpty = int(plat::BeepCount());
        // While the dialog's list is dropped down, a click passes.
        DialogComboDropped = true;
        plat::ResetBeepCount();
        click(view->canvas, wxPoint(400, 300));
        EXPECT_EQ(plat::BeepCount(), 0);
        // The flag is global. Left set, it would let clicks pass in later semi-modal runs as well.
        DialogComboDropped = false;
        // A message box opened from the dialog takes its clicks.
        BoxAnswerer boxes(true);
        UiMessageBox(kMsgBoxOk, u"Poruka iz dijaloga", &d, 1, nullptr);
        boxAnswered = int(boxes.texts.size());
        d.EndModal(wxID_OK);
    });
    EXPECT_EQ(d.DoModal(), wxID_OK);
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(numberAfterPick, "77");  // the controls were reloaded after the pick
    EXPECT_EQ(beepsOnPalette, 1);
    EXPECT_EQ(beepsOnEmpty, 1);
    EXPECT_EQ(boxAnswered, 1);
    EXPECT_EQ(CDVNDialog::HookDialog(), nullptr);
    EXPECT_EQ(DialogChainHead(), nullptr);
    EXPECT_FALSE(DialogSemiModal());
    // Tracking still holds the address of r, which goes away when the test returns, so it is
    // cancelled here under the same sketch it was begun in.
    SketchSetCurrent(front, &previous);
    HoverCancelTracking();
    SketchSetCurrent(previous, nullptr);
}

// Runs one semi-modal dialog inside another and ends the outer one first. The chain must lead from
// the inner to the outer dialog, then back to the outer alone, then be empty.
TEST_F(DialogSemiModalUi, ClosingOutOfOrderLeavesNoDanglingChain) {
    Record r = freshRecord();
    // Made with new so that the test chooses when it is destroyed and can look at the chain once
    // more after that.
    auto* outer = new TestDialog(&r, true);
    CDVNDialog* headInside = nullptr;
    int innerResult = 0;
    whileOpen([&] {
        TestDialog inner(&r, true);
        whileOpen([&] {
            headInside = DialogChainHead();
            EXPECT_EQ(headInside ? headInside->next : nullptr, outer);
            // The outer DoModal is further down the call stack, so it can return only after the
            // inner run has finished, although it was ended first.
            outer->EndModal(wxID_CANCEL);  // the outer one first
            inner.EndModal(wxID_OK);
        });
        innerResult = inner.DoModal();
        // The inner dialog has left the chain; the outer one, already ended but still inside
        // DoModal, is the head again.
        EXPECT_EQ(DialogChainHead(), outer);
    });
    EXPECT_EQ(outer->DoModal(), wxID_CANCEL);
    EXPECT_EQ(innerResult, wxID_OK);
    // Shows that the innermost steps really ran.
    EXPECT_NE(headInside, nullptr);
    EXPECT_EQ(DialogChainHead(), nullptr);
    EXPECT_EQ(CDVNDialog::HookDialog(), nullptr);
    delete outer;
    EXPECT_EQ(DialogChainHead(), nullptr);
}

// ---- the expression edit ------------------------------------------------------------------------

class SmartEditUi : public DialogFixture {};

TEST_F(SmartEditUi, SubstitutesFiltersAndUpdatesLive) {
    // The edit takes the separator the locale had when it was made.
    const char16_t separator = DecimalSeparator;
    DecimalSeparator = u',';
    Record r = freshRecord();
    TestDialog d(&r, false);
    wxString afterP, afterA, afterPoint;
    int beeps = -1, callbacks = 0;
    whileOpen([&] {
        wxWindow* edit = DlgControl(&d, 1002);
        static_cast<wxTextCtrl*>(edit)->ChangeValue("");
        // Clearing the edit must not count, so the tally starts again just before the typing.
        r.callbacks = 0;
        focusAndType(edit, "2p");
        afterP = static_cast<wxTextCtrl*>(edit)->GetValue();
        // Taken before "a" and "." are typed, so it covers the two keys of "2p" only.
        callbacks = r.callbacks;
        plat::ResetBeepCount();
        // A letter the edit refuses: one beep, and the text stays as it was.
        focusAndType(edit, "a");
        beeps = int(plat::BeepCount());
        afterA = static_cast<wxTextCtrl*>(edit)->GetValue();
        // The point is turned into the decimal separator in force, here the comma.
        focusAndType(edit, ".");
        afterPoint = static_cast<wxTextCtrl*>(edit)->GetValue();
        d.EndModal(wxID_CANCEL);
    });
    d.DoModal();
    DecimalSeparator = separator;
    EXPECT_EQ(afterP, WxFromWide(u"2π"));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(afterA, WxFromWide(u"2π"));
    EXPECT_EQ(afterPoint, WxFromWide(u"2π,"));
    // Every keystroke reached the kernel; a callback answering 0 left the typed text alone.
    EXPECT_EQ(callbacks, 2);
}

TEST_F(SmartEditUi, LeavingAnInvalidExpressionReportsOnceAndNeverAfterEscOrCancel) {
    Record r = freshRecord();
    BoxAnswerer boxes(true);
    {
        TestDialog d(&r, false);
        whileOpen([&] {
            wxWindow* edit = DlgControl(&d, 1002);
            static_cast<wxTextCtrl*>(edit)->ChangeValue("");
            focusAndType(edit, "2+");
            // Leaving the edit sets off the check; "2+" has no second operand, so the message
            // comes up.
            DlgControl(&d, 1001)->SetFocus();
            pump(600);
            EXPECT_EQ(boxes.texts.size(), 1u);
            // The message put the focus back on the edit; closing it reported nothing more.
            EXPECT_EQ(wxWindow::FindFocus(), edit);
            // Time for a second message, which must not come.
            pump(400);
            d.EndModal(wxID_CANCEL);
        });
        d.DoModal();
    }
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Nedostaje vrijednost: Molimo vas unesite ispravan izaz.");
    for (int how : {0, 1}) {  // Esc, then a click on Cancel
        SCOPED_TRACE(how);
        boxes.texts.clear();
        TestDialog d(&r, false);
        whileOpen([&] {
            wxWindow* edit = DlgControl(&d, 1002);
            static_cast<wxTextCtrl*>(edit)->ChangeValue("");
            focusAndType(edit, "2+");
            if (how == 0) {
                sim.Char(WXK_ESCAPE);
            } else {
                // Settle is false because this click ends the dialog. Pressing Cancel also takes
                // the focus from the edit, and even so nothing may be reported.
                click(DlgControl(&d, 2), wxPoint(-1, -1), false);
            }
        });
        EXPECT_EQ(d.DoModal(), wxID_CANCEL);
        // A report put off until after the dialog closed would show up here.
        pump(300);
        EXPECT_TRUE(boxes.texts.empty());
    }
}

}  // namespace

// Input into the document window: synthetic pointer and keys through the display server reach
// the tracking entries with the view's sketch point and modifiers; edit fields keep their keys.
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <wx/accel.h>
#include <wx/frame.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/shellapp.h"
#include "draw/viewpaint.h"
#include "kernel/doc.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tests/support/fake_services.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tools/activity.h"
#include "tools/keynav.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

namespace {

using KeyNavGuard = ServicesGuard<KeyNavServices, KeyNavServicesInstall>;

struct Call {
    char kind;  // d down, m move, u up, c double click
    int mods;
    int x, y;
};
std::vector<Call> calls;

void down(int m, const int16_t* p) {
    calls.push_back({'d', m, p[0], p[1]});
}
void move(int m, const int16_t* p) {
    calls.push_back({'m', m, p[0], p[1]});
}
void up(int m, const int16_t* p) {
    calls.push_back({'u', m, p[0], p[1]});
}
void dbl(int m, const int16_t* p) {
    calls.push_back({'c', m, p[0], p[1]});
}
const ViewTrackEntries kRecorder = {down, move, up, dbl};

// The calls other than moves, as letters.
std::string presses() {
    std::string s;
    for (const Call& c : calls) {
        if (c.kind != 'm') s += c.kind;
    }
    return s;
}

class ShellInputUi : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        previous_ = ViewTrackEntriesInstall(&kRecorder);
        ASSERT_TRUE(WaitForView());
        app_->MainFrame()->Raise();
        Settle();
        calls.clear();
    }
    void TearDown() override {
        ViewTrackEntriesInstall(previous_);
        ShellFixture::TearDown();
    }
    // Moves the pointer to a client point of the view and lets the events arrive.
    void MoveTo(wxUIActionSimulator& sim, int x, int y) {
        sim.MouseMove(View()->canvas->ClientToScreen(wxPoint(x, y)));
        Settle(100);
    }

  private:
    const ViewTrackEntries* previous_ = nullptr;
};

TEST_F(ShellInputUi, ClicksReachTheTrackingWithTheSketchPointAndModifiers) {
    wxUIActionSimulator sim;
    struct Case {
        int key;  // held during the click, or 0
        int pressMods, releaseMods;
    } cases[] = {{0, 0, 0}, {WXK_SHIFT, 0x23, 0x23}, {WXK_ALT, 0x10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        MoveTo(sim, 120, 80);
        calls.clear();
        if (c.key) sim.KeyDown(c.key);
        sim.MouseDown();
        Settle();
        sim.MouseUp();
        Settle();
        if (c.key) sim.KeyUp(c.key);
        Settle();
        ASSERT_EQ(presses(), "du");
        const Call* d = nullptr;
        const Call* u = nullptr;
        for (const Call& k : calls) {
            if (k.kind == 'd') d = &k;
            if (k.kind == 'u') u = &k;
        }
        EXPECT_EQ(d->x, 120);
        EXPECT_EQ(d->y, 80);
        EXPECT_EQ(d->mods, c.pressMods);
        EXPECT_EQ(u->mods, c.releaseMods);
        // The press is preceded by a move at the same point.
        EXPECT_EQ(calls[0].kind, 'm');
    }
    // Moves with Shift held carry 0x23.
    calls.clear();
    sim.KeyDown(WXK_SHIFT);
    MoveTo(sim, 150, 90);
    bool shiftMove = false;
    for (const Call& k : calls) shiftMove |= k.kind == 'm' && k.x == 150 && k.mods == 0x23;
    EXPECT_TRUE(shiftMove);
    for (const Call& k : calls) EXPECT_EQ(k.mods, 0x23) << k.kind << k.x;
    sim.KeyUp(WXK_SHIFT);
    Settle();
}

TEST_F(ShellInputUi, ADoubleClickArrivesAsDownUpDoubleClickUp) {
    wxUIActionSimulator sim;
    MoveTo(sim, 100, 100);
    calls.clear();
    sim.MouseDblClick();
    Settle();
    EXPECT_EQ(presses(), "ducu");
}

// With the kernel's own tracking: a click on a painted free point selects it, and the view shows
// it ringed in the highlight colour.
TEST_F(ShellInputUi, AClickOnAPaintedFreePointSelectsIt) {
    const ViewTrackEntries* recorder = ViewTrackEntriesInstall(nullptr);
    struct Restore {
        const ViewTrackEntries* entries;
        ~Restore() { ViewTrackEntriesInstall(entries); }
    } restore{recorder};
    CDVNView* view = View();
    SketchRecord* front = view->Doc()->Front();
    SketchRecord* previous = nullptr;
    SketchSetCurrent(front, &previous);
    GObj* point = ScenePoint(150, 120);
    ASSERT_NE(point, nullptr);
    SketchUnionUpdateRect(nullptr);
    ViewPaintRefresh(1);
    SketchSetCurrent(previous, nullptr);
    Settle();
    // Selected objects are ringed in the sketch's highlight colour.
    const COLORREF selection = view->core.port.highlight;
    auto selectionNear = [&] {
        const plat::PixelView back = plattest::ViewOf(view->core.port.backDC);
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx)
                if (plattest::RgbAt(back, 150 + dx, 120 + dy) == selection) return true;
        return false;
    };
    ASSERT_EQ(front->selection, nullptr);
    ASSERT_FALSE(selectionNear());
    wxUIActionSimulator sim;
    MoveTo(sim, 150, 120);
    sim.MouseClick();
    Settle();
    EXPECT_EQ(front->selection, point);
    EXPECT_TRUE(selectionNear());
}

// The palette position the middle button chose.
std::vector<std::pair<int, int>> chosen;
void paletteAt(int* group, int* index) {
    *group = 2;
    *index = 1;
}
int groupSize(int) {
    return 3;
}
int toolAt(int, int, int* subgroup) {
    *subgroup = 0;
    return 5;
}
int choose(int group, int index) {
    chosen.push_back({group, index});
    return 1;
}

TEST_F(ShellInputUi, TheMiddleButtonChoosesTheNextToolOfTheGroup) {
    KeyNavGuard keys(InstalledServices<KeyNavServices, KeyNavServicesInstall>());
    keys.record().ToolboxCurrentPosition = paletteAt;
    keys.record().ToolboxGroupSize = groupSize;
    keys.record().ToolboxToolAt = toolAt;
    keys.record().ToolboxSelectPosition = choose;
    auto* main = dynamic_cast<CMainFrame*>(app_->MainFrame());
    ASSERT_NE(main, nullptr);
    main->ShowPalette(true);
    wxUIActionSimulator sim;
    MoveTo(sim, 200, 150);
    chosen.clear();
    calls.clear();
    ToolTrack.point[0] = 10;
    sim.MouseClick(wxMOUSE_BTN_MIDDLE);
    Settle();
    EXPECT_EQ(chosen, (std::vector<std::pair<int, int>>{{2, 2}}));
    EXPECT_EQ(ToolTrack.point[0], kTrackPointNone);
    EXPECT_EQ(presses(), "");
    // Without the palette the button does nothing of the kind.
    main->ShowPalette(false);
    Settle();
    chosen.clear();
    sim.MouseClick(wxMOUSE_BTN_MIDDLE);
    Settle();
    EXPECT_TRUE(chosen.empty());
    main->ShowPalette(true);
}

// A drag over the view: hover on the front sketch from enter to leave, the copy effect over the
// sketch; a drop is taken only while hovering, and one whose data yields no picture places none.
TEST_F(ShellInputUi, ADragHoversOverTheFrontSketchAndADropWithoutPicturesPlacesNone) {
    CDVNView* view = View();
    ASSERT_NE(view->drop, nullptr);
    EXPECT_EQ(view->canvas->GetDropTarget(), view->drop);
    EXPECT_EQ(view->drop->OnEnter(100, 80, wxDragCopy), wxDragCopy);
    EXPECT_TRUE(view->drop->Hovering());
    EXPECT_EQ(ToolTrack.state, kTrackDropHover);
    EXPECT_EQ(ToolTrack.dropSketch, view->Doc()->Front());
    EXPECT_EQ(view->drop->OnDragOver(120, 90, wxDragCopy), wxDragCopy);
    view->drop->OnLeave();
    EXPECT_FALSE(view->drop->Hovering());
    EXPECT_NE(ToolTrack.state, kTrackDropHover);
    // Without hover a drop is refused.
    EXPECT_FALSE(view->drop->OnDrop(100, 80));
    // Entered again and dropped: taken, but no data arrives, nothing is placed and hover ends.
    view->drop->OnEnter(100, 80, wxDragCopy);
    EXPECT_TRUE(view->drop->OnDrop(100, 80));
    EXPECT_EQ(view->drop->OnData(100, 80, wxDragCopy), wxDragNone);
    EXPECT_FALSE(view->drop->Hovering());
    EXPECT_NE(ToolTrack.state, kTrackDropHover);
}

// Moves over a view whose window is not the active one are ignored; once it is active again they
// reach the tracking.
TEST_F(ShellInputUi, MovesReachTheTrackingOnlyWhileTheViewsWindowIsActive) {
    DvnCanvas* canvas = View()->canvas;
    auto moveAt = [&](int x, int y) {
        calls.clear();
        wxMouseEvent event(wxEVT_MOTION);
        event.SetPosition(wxPoint(x, y));
        canvas->Dispatch(event);
        return std::count_if(calls.begin(), calls.end(),
                             [](const Call& c) { return c.kind == 'm'; });
    };
    wxTopLevelWindow* main = app_->MainFrame();
    ASSERT_TRUE(ShellRunUntil([&] { return main->IsActive(); }, 3000));
    EXPECT_EQ(moveAt(110, 60), 1);
    auto* other = new wxFrame(nullptr, wxID_ANY, "drugi", wxPoint(900, 600), wxSize(200, 150));
    other->Show();
    other->Raise();
    ASSERT_TRUE(ShellRunUntil([&] { return other->IsActive() && !main->IsActive(); }, 3000));
    EXPECT_EQ(moveAt(120, 70), 0);
    other->Destroy();
    main->Raise();
    ASSERT_TRUE(ShellRunUntil([&] { return main->IsActive(); }, 3000));
    EXPECT_EQ(moveAt(130, 80), 1);
}

// Leaving the program ends the tracking: an armed callback hears code 0 and the tracking is idle;
// a press still held ends with a release at the pointer in the view; without the button held the
// kernel's release ends the gesture.
std::vector<int> callbackCodes;
int recordCode(GObj*, const int16_t*, int, int code, void*, int*) {
    callbackCodes.push_back(code);
    return 0;
}

TEST_F(ShellInputUi, LeavingTheProgramEndsTheTracking) {
    auto leave = [this] {
        wxActivateEvent event(wxEVT_ACTIVATE_APP, false);
        wxTheApp->ProcessEvent(event);
        Settle(50);
    };
    callbackCodes.clear();
    ToolTrack.owner = 0;
    ToolTrack.callback = recordCode;
    ToolTrack.callbackData = nullptr;
    ToolTrack.state = kTrackStateArmed;
    leave();
    EXPECT_EQ(callbackCodes, std::vector<int>{0});
    EXPECT_EQ(ToolTrack.state, kTrackStateIdle);
    EXPECT_EQ(ToolTrack.callback, nullptr);

    wxUIActionSimulator sim;
    MoveTo(sim, 140, 90);
    sim.MouseDown();
    Settle();
    calls.clear();
    ToolTrack.state = kTrackStatePress;
    leave();
    EXPECT_EQ(presses(), "u");
    if (!calls.empty()) {
        EXPECT_EQ(calls.back().x, 140);
        EXPECT_EQ(calls.back().y, 90);
    }
    EXPECT_FALSE(View()->canvas->HasCapture());
    ToolTrack.state = kTrackStateIdle;
    sim.MouseUp();
    Settle();

    // The button up: the kernel's own release (not the view's) ends the press.
    calls.clear();
    ToolTrack.state = kTrackStatePress;
    ToolTrack.pressActive = 1;
    ASSERT_FALSE(wxGetMouseState().LeftIsDown());
    leave();
    EXPECT_EQ(presses(), "");
    EXPECT_EQ(ToolTrack.state, kTrackStateIdle);
    EXPECT_EQ(ToolTrack.pressActive, 0);
    EXPECT_EQ(callbackCodes, std::vector<int>{0});
}

// The idle pass feeds the pointer to the view under it as a move, and so does the hover refresh
// after a kernel command; the extent check is due after motions once the last paint is done.
TEST_F(ShellInputUi, TheIdleHoverFeedMovesAtThePointer) {
    wxUIActionSimulator sim;
    MoveTo(sim, 130, 70);
    Settle();
    for (void (*feed)() : {DocViewHoverFeed, DocViewRefreshHover}) {
        calls.clear();
        feed();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].kind, 'm');
        EXPECT_EQ(calls[0].x, 130);
        EXPECT_EQ(calls[0].y, 70);
        EXPECT_EQ(calls[0].mods, 0);
    }
    CDVNAppDoc* doc = View()->Doc();
    SketchRecord* front = doc->Front();
    const uint32_t steps = front->motionSteps;
    doc->core.repaintPending = false;
    doc->core.motionCountAtPaint = steps;
    EXPECT_EQ(DocViewExtentCheckDue(front), 0);
    front->motionSteps = steps + 1;
    EXPECT_EQ(DocViewExtentCheckDue(front), 1);
    doc->core.repaintPending = true;
    EXPECT_EQ(DocViewExtentCheckDue(front), 0);
    front->motionSteps = steps;
    doc->core.repaintPending = false;
}

// A feed within an idle pass asks the display server two questions: where the pointer is and
// where the canvas is. The window under the pointer is known from the events received, so a
// window over the canvas takes the pointer from the view.
TEST_F(ShellInputUi, AFeedAsksTheDisplayTwiceAndAWindowOverTheViewTakesThePointer) {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    auto requests = [&](void (*feed)()) {
        const unsigned long before = XNextRequest(display);
        AppKeyPass pass;
        feed();
        return XNextRequest(display) - before;
    };
    wxUIActionSimulator sim;
    MoveTo(sim, 130, 70);
    Settle();
    for (void (*feed)() : {DocViewHoverFeed, DocViewRefreshHover}) {
        calls.clear();
        EXPECT_LE(requests(feed), 2u);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].x, 130);
    }
    sim.MouseDown();
    Settle();
    MoveTo(sim, 150, 90);
    Settle();
    ASSERT_TRUE(View()->canvas->HasCapture());
    calls.clear();
    EXPECT_LE(requests(DocViewHoverFeed), 2u);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, 'm');
    EXPECT_EQ(calls[0].x, 150);
    EXPECT_EQ(calls[0].y, 90);
    sim.MouseUp();
    Settle();

    auto* over = new wxTextCtrl(View()->canvas, wxID_ANY, "", wxPoint(100, 40), wxSize(120, 60));
    Settle();
    MoveTo(sim, 130, 70);
    Settle();
    calls.clear();
    DocViewHoverFeed();
    EXPECT_TRUE(calls.empty());
    over->Destroy();
    Settle();
    MoveTo(sim, 131, 71);
    Settle();
    calls.clear();
    DocViewHoverFeed();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].x, 131);
}

// A construction gesture waiting for its next press follows the pointer outside the view, and a
// press of the primary button outside the views and tool bars ends it.
TEST_F(ShellInputUi, APressOutsideTheViewsEndsAWaitingGesture) {
    const ViewTrackEntries* recorder = ViewTrackEntriesInstall(nullptr);
    struct Restore {
        const ViewTrackEntries* entries;
        ~Restore() { ViewTrackEntriesInstall(entries); }
    } restore{recorder};
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    ToolActivate(kToolPoint);
    SketchSetCurrent(previous, nullptr);
    ASSERT_EQ(ToolTrack.state, kTrackStateGesture);
    wxStatusBar* status = app_->MainFrame()->GetStatusBar();
    wxUIActionSimulator sim;
    sim.MouseMove(status->ClientToScreen(wxPoint(40, status->GetClientSize().y / 2)));
    Settle();
    DocViewHoverFeed();
    EXPECT_EQ(ToolTrack.state, kTrackStateGesture);  // followed, not ended
    sim.MouseDown();
    Settle();
    DocViewHoverFeed();
    sim.MouseUp();
    Settle();
    EXPECT_NE(ToolTrack.state, kTrackStateGesture);
    EXPECT_EQ(ActivityWord & kActivityToolGesture, 0u);
}

// The characters the front sketch's typed-text entry saw, with the sketch current then.
std::u16string typed;
bool typedInFront = true;
int recordKey(char16_t key) {
    typed.push_back(key);
    typedInFront = typedInFront && CurrentSketch && CurrentSketch == FrontSketch;
    return 1;
}

TEST_F(ShellInputUi, TypedCharactersReachTheFrontSketch) {
    KeyNavGuard keys(InstalledServices<KeyNavServices, KeyNavServicesInstall>());
    keys.record().BtnPressKey = recordKey;
    struct Case {
        wxChar c;
        std::u16string seen;
    } cases[] = {
        {'k', u"k"},
        {wxChar(0x010D), u"\u010d"},
        {wxChar(0x1F600), u"\U0001F600"},  // two UTF-16 units
        {wxChar(27), u""},                 // a key code for the key translation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.c));
        typed.clear();
        wxKeyEvent key(wxEVT_CHAR);
        key.m_uniChar = c.c;
        key.m_keyCode = c.c < 128 ? int(c.c) : WXK_NONE;
        key.SetEventObject(View()->canvas);
        View()->canvas->GetEventHandler()->ProcessEvent(key);
        EXPECT_EQ(typed, c.seen);
    }
    EXPECT_TRUE(typedInFront);
}

TEST_F(ShellInputUi, BackspaceAndDeleteEditAFocusedTextFieldDespiteAShortcut) {
    wxFrame* main = app_->MainFrame();
    auto* field = new wxTextCtrl(main, wxID_ANY, "abcd", wxPoint(0, 0), wxSize(200, 30));
    wxAcceleratorEntry entries[2];
    entries[0].Set(wxACCEL_NORMAL, WXK_DELETE, 10000 + 31);
    entries[1].Set(wxACCEL_NORMAL, WXK_BACK, 10000 + 32);
    main->SetAcceleratorTable(wxAcceleratorTable(2, entries));
    field->SetFocus();
    field->SetInsertionPoint(2);
    Settle();
    wxUIActionSimulator sim;
    sim.Char(WXK_BACK);
    Settle();
    EXPECT_EQ(field->GetValue(), "acd");
    sim.Char(WXK_DELETE);
    Settle();
    EXPECT_EQ(field->GetValue(), "ad");
    main->SetAcceleratorTable(wxNullAcceleratorTable);
    field->Destroy();
}

}  // namespace

namespace {

TEST_F(ShellInputUi, TheProgramsCursorsAreMadeFromTheirPictures) {
    for (int code = 0; code < 34; ++code) {
        const wxCursor& cursor = ViewSetToolCursor(code);
        ASSERT_TRUE(cursor.IsOk()) << code;
        // Pictures that failed to load would fall back to the arrow.
        if (code != 12 && code < 32) {
            EXPECT_FALSE(cursor.IsSameAs(*wxSTANDARD_CURSOR)) << code;
        }
    }
    EXPECT_TRUE(ViewSetToolCursor(40).IsSameAs(*wxSTANDARD_CURSOR));
}

}  // namespace

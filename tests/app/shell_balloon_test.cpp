// Information balloons in the real window: a point drawn with the palette, the information tool
// chosen from the palette, a click on the painted point shows a lavender balloon with its black
// outline and its shadow below right; the pointer over it reads the balloon cursor, over its link
// the link cursor; two clicks
// elsewhere start its fade and 3.5 s later the sketch's background shows there again.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "app/docview.h"
#include "app/palette.h"
#include "app/shellapp.h"
#include "app/viewcore.h"
#include "docfile/prefs.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "text/balloon.h"
#include "text/label.h"
#include "text/mfsnode.h"
#include "text/richtext.h"
#include "tools/command.h"
#include "tools/toolbox.h"

namespace {

class BalloonUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        BalloonResetTips();
    }
    wxPoint Screen(wxPoint client) { return View()->canvas->ClientToScreen(client); }
    void MoveTo(wxPoint client) {
        wxUIActionSimulator sim;
        sim.MouseMove(Screen(client));
        Settle(150);
    }
    void Click(wxPoint client) {
        MoveTo(client);
        wxUIActionSimulator sim;
        sim.MouseClick();
        Settle(250);
    }
    plat::PixelView Buffer() { return plattest::ViewOf(View()->core.port.backDC); }
    COLORREF Background() {
        const plat::PixelView v = Buffer();
        return plattest::RgbAt(v, v.width - 5, v.height - 5);
    }
    // Pixels of a colour in the client rectangle.
    int Count(const Rect16& r, COLORREF colour) {
        const plat::PixelView v = Buffer();
        int n = 0;
        for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, v.height); ++y)
            for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, v.width); ++x)
                n += plattest::RgbAt(v, x, y) == colour;
        return n;
    }
    // A balloon box of the front sketch in client pixels.
    Rect16 ClientBox(const InfoBalloon* b) {
        const Rect16 w = Front()->window;
        return Rect16{int16_t(b->box.left - w.left), int16_t(b->box.top - w.top),
                      int16_t(b->box.right - w.left), int16_t(b->box.bottom - w.top)};
    }
};

}  // namespace

TEST_F(BalloonUi, AClickedPointShowsABalloonThatFadesAwayOnceTheUserMovesOn) {
    const wxPoint at(200, 220);
    PaletteRunCommand(kPaletteCommandBase + kToolPoint);
    Settle(100);
    Click(at);
    GObj* point = Front()->firstObject;
    ASSERT_NE(point, nullptr);
    ASSERT_EQ(point->objClass, kClassPoint);
    PaletteRunCommand(kPaletteCommandBase + kToolInformation);
    Settle(100);
    const COLORREF background = Background();
    Click(at);
    ASSERT_TRUE(ShellRunUntil([&] { return Front()->balloons != nullptr; }, 3000)) << "a balloon";
    Settle(300);
    const InfoBalloon* b = Front()->balloons;
    EXPECT_EQ(b->owner, point->ref);
    const Rect16 box = ClientBox(b);
    // Near the point: the anchor is the point itself.
    EXPECT_LE(std::abs(b->anchor.x - (at.x + Front()->window.left)), 1);
    EXPECT_GT(Count(box, RGB(237, 237, 249)), 100) << "the lavender box";
    EXPECT_GT(Count(box, RGB(0, 0, 0)), 20) << "its black outline";
    // The shadow: below right of the body, darker than the background, grey.
    const plat::PixelView v = Buffer();
    const int R = box.right - 6, B = box.bottom - 4;
    auto sum = [](COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); };
    int darkest = sum(background);
    for (int x = R + 1; x <= R + 5; ++x)
        darkest = std::min(darkest, sum(plattest::RgbAt(v, x, (box.top + B) / 2 + 4)));
    EXPECT_LT(darkest, sum(background)) << "the shadow right of the body";
    EXPECT_EQ(plattest::RgbAt(v, R + 12, (box.top + B) / 2), background) << "beyond the shadow";
    // Over the body the pointer reads the balloon cursor, over the subject's link the link
    // cursor (points found by the balloon's own hit test).
    const Rect16 w = Front()->window;
    Point16 onLink{-1, -1}, onBody{-1, -1};
    InFront([&] {
        for (int y = b->body.top + 2; y <= b->body.bottom - 2; ++y)
            for (int x = b->body.left + 2; x <= b->body.right - 2; ++x) {
                void* link = nullptr;
                const Point16 p{int16_t(x), int16_t(y)};
                if (BalloonHitTest(p, &link) != b) continue;
                if (link && onLink.x < 0) onLink = p;
                if (!link && onBody.x < 0) onBody = p;
            }
    });
    ASSERT_GE(onLink.x, 0) << "the subject is a link";
    ASSERT_GE(onBody.x, 0);
    MoveTo(wxPoint(onBody.x - w.left, onBody.y - w.top));
    EXPECT_EQ(KernelCursorCode, 19);
    MoveTo(wxPoint(onLink.x - w.left, onLink.y - w.top));
    EXPECT_EQ(KernelCursorCode, 20);
    EXPECT_EQ(b->hotState, 1) << "the hovered link";
    MoveTo(wxPoint(onBody.x - w.left, onBody.y - w.top));
    EXPECT_EQ(b->hotState, 0);

    // Two clicks on empty space: the first unfreezes, the second starts the fade.
    Click(wxPoint(40, 40));
    Click(wxPoint(40, 40));
    ASSERT_NE(Front()->balloons, nullptr) << "still fading";
    Settle(3500);
    EXPECT_EQ(Front()->balloons, nullptr);
    EXPECT_EQ(Count(box, RGB(237, 237, 249)), 0) << "the background is back";
}

// ---- BalloonWrapUi: the information tool's balloons and tips in a view of 640 x 480, at the
// first size and after "Veći tekst" three times: inside the view shrunk by 10, wrapped onto more
// than one row, and no balloon's fill drawn outside the view.

namespace {

class BalloonWrapUi : public BalloonUi {
  protected:
    void SetUp() override {
        BalloonUi::SetUp();
        savedKind_ = KernelPrefs.newBalloons;
        // The view 640 x 480: the main window grows or shrinks by the difference.
        wxWindow* frame = app_->MainFrame();
        savedSize_ = frame->GetSize();
        const wxSize view = View()->canvas->GetClientSize();
        frame->SetSize(frame->GetSize() + wxSize(640, 480) - view);
        ASSERT_TRUE(ShellRunUntil(
            [&] { return View()->canvas->GetClientSize() == wxSize(640, 480); }, 3000))
            << View()->canvas->GetClientSize().x << " x " << View()->canvas->GetClientSize().y;
        Settle(200);
    }
    void TearDown() override {
        KernelPrefs.newBalloons = savedKind_;
        BalloonResetTips();
        BalloonSetTextSize(12);
        if (app_ && app_->MainFrame()) app_->MainFrame()->SetSize(savedSize_);
        BalloonUi::TearDown();
    }
    // The front page's newest balloon inside the view shrunk by 10, its text on more than one row,
    // and the display showing no balloon fill beyond the view.
    void ExpectWrappedInside(const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(ShellRunUntil([&] { return Front()->balloons != nullptr; }, 3000));
        Settle(300);
        const InfoBalloon* b = Front()->balloons;
        const Rect16 box = ClientBox(b);
        EXPECT_GE(box.left, 10);
        EXPECT_GE(box.top, 10);
        EXPECT_LE(box.right, 630);
        EXPECT_LE(box.bottom, 470);
        EXPECT_GT(b->tree->top + b->tree->descent, 2 * b->rc.style.size) << "one row only";
        EXPECT_GT(Count(box, RGB(237, 237, 249)), 100) << "the balloon is painted";
        // The main window on the display, outside the view: no lavender.
        wxWindow* frame = app_->MainFrame();
        const wxImage screen = ScreenCapture(frame);
        const wxRect view(frame->ScreenToClient(View()->canvas->ClientToScreen(wxPoint(0, 0))),
                          View()->canvas->GetClientSize());
        int beyond = 0;
        for (int y = 0; y < screen.GetHeight(); ++y)
            for (int x = 0; x < screen.GetWidth(); ++x)
                beyond += !view.Contains(x, y) && screen.GetRed(x, y) == 237 &&
                          screen.GetGreen(x, y) == 237 && screen.GetBlue(x, y) == 249;
        EXPECT_EQ(beyond, 0) << "balloon fill outside the view";
    }
    // Right press on the balloon and a click on the item of its menu. The press opens the menu in
    // a loop of its own, so the click is a step run inside that loop once the item shows; without
    // the item the menu is closed and the test fails.
    void ChooseInBalloonMenu(const InfoBalloon* b, const char* item) {
        const Rect16 box = ClientBox(b);
        const wxPoint inside((box.left + box.right) / 2, (box.top + box.bottom) / 2);
        wxUIActionSimulator sim;
        sim.MouseMove(Screen(inside));
        Settle(100);
        bool chosen = false;
        WhileDialogOpen([item, &chosen] {
            const wxPoint at = ShownMenuItemCentre(item);
            if (at.x < 0) {
                CloseShownMenus();
                return;
            }
            wxUIActionSimulator inMenu;
            inMenu.MouseMove(at);
            ShellRunUntil([item] { return ShownMenuItemSelected(item); }, 2000);
            inMenu.MouseClick();
            chosen = true;
        });
        sim.MouseDown(wxMOUSE_BTN_RIGHT);
        sim.MouseUp(wxMOUSE_BTN_RIGHT);
        ASSERT_TRUE(ShellRunUntil([&] { return chosen && !ShownMenuItem(item); }, 5000)) << item;
        Settle(200);
    }
    // The tips: 0 on the first press in an empty page, 1 on the third press on empty space of a
    // page that shows objects. The page is emptied first.
    void BothTips(const char* size) {
        InFront([&] {
            SketchStopActivity(Front());
            SelClearSelection();
            for (GObj* o = Front()->firstObject; o; o = o->listNext) SelAddObject(o);
            if (Front()->firstObject) CmdDeleteSelected();
            ASSERT_EQ(Front()->firstObject, nullptr);
        });
        BalloonResetTips();
        PaletteRunCommand(kPaletteCommandBase + kToolInformation);
        Settle(100);
        Click(wxPoint(600, 440));
        ExpectWrappedInside((std::string("tip 0 at ") + size).c_str());
        InFront([&] {
            SketchStopActivity(Front());
            const Rect16 w = Front()->window;
            ASSERT_NE(SceneMake(kRowSegment, {ScenePoint(w.left + 100, w.top + 300),
                                              ScenePoint(w.left + 300, w.top + 300)}),
                      nullptr);
        });
        for (int i = 0; i < 3; ++i) Click(wxPoint(600, 440));
        ExpectWrappedInside((std::string("tip 1 at ") + size).c_str());
        InFront([&] { SketchStopActivity(Front()); });
    }
    int savedKind_ = 0;
    wxSize savedSize_;
};

}  // namespace

TEST_F(BalloonWrapUi, TipsAndAFiveChildDescriptionStayInsideTheViewAsTheTextGrows) {
    BothTips("12");
    // A segment with its midpoint and four points on it, on the first page.
    GObj* segment = nullptr;
    InFront([&] {
        const Rect16 w = Front()->window;
        segment = SceneMake(kRowSegment, {ScenePoint(w.left + 200, w.top + 150),
                                          ScenePoint(w.left + 400, w.top + 150)});
        ASSERT_NE(segment, nullptr);
        ASSERT_NE(SceneMake(kRowMidpoint, {segment}), nullptr);
        for (int i = 0; i < 4; ++i) ASSERT_NE(SceneMake(kRowPointOnPath, {segment}), nullptr);
    });
    PaletteRunCommand(kPaletteCommandBase + kToolInformation);
    Settle(100);
    Click(wxPoint(300, 150));
    ASSERT_TRUE(ShellRunUntil([&] { return Front()->balloons != nullptr; }, 3000));
    ChooseInBalloonMenu(Front()->balloons, "Opiši oboje");
    ASSERT_TRUE(
        ShellRunUntil([&] { return Front()->balloons && Front()->balloons->kind == 2; }, 3000));
    ExpectWrappedInside("the segment's relations at 12");
    for (int i = 0; i < 3; ++i) {
        ChooseInBalloonMenu(Front()->balloons, "Veći tekst");
        ASSERT_TRUE(ShellRunUntil([&] { return Front()->balloons->sizeTarget == 0; }, 3000));
    }
    EXPECT_EQ(Front()->balloons->rc.style.size, 20);
    ExpectWrappedInside("the segment's relations after three larger steps");
    // The tips come at the size the user chose.
    BothTips("20");
}

// ---- BalloonLinkReleaseUi: a balloon whose text is rebuilt while its link is lit lets the link
// go as the pointer leaving it would: the target's highlight ends, and a hidden target the link
// showed is hidden again, in the sketch and in its file.

namespace {

class BalloonLinkReleaseUi : public BalloonUi {
  protected:
    void TearDown() override {
        CloseShownMenus();
        BalloonUi::TearDown();
    }
    // The saved file outlives the restart that opens it.
    ~BalloonLinkReleaseUi() override {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    // Segment BC and its midpoint A, labelled; BC hidden with Ctrl+H when asked.
    void Build(bool hideSegment) {
        GObj* b = LabelledPoint(wxPoint(140, 320), u"B");
        GObj* c = LabelledPoint(wxPoint(420, 320), u"C");
        InFront([&] {
            segment_ = SceneMake(kRowSegment, {b, c});
            midpoint_ = SceneMake(kRowMidpoint, {segment_});
            if (midpoint_) LabelSetTextUser(midpoint_, u"A", 0);
            SelClearSelection();
            SketchUnionUpdateRect(nullptr);
            ViewPaintRefresh(1);
        });
        ASSERT_NE(midpoint_, nullptr);
        Settle(200);
        if (hideSegment) {
            InFront([&] {
                SelClearSelection();
                SelAddObject(segment_);
            });
            View()->canvas->SetFocus();
            wxUIActionSimulator sim;
            sim.Char('h', wxMOD_CONTROL);
            ASSERT_TRUE(ShellRunUntil([&] { return segment_->hidden != 0; }, 3000));
            InFront([] { SelClearSelection(); });
            Settle(200);
        }
    }
    // A point of the shown balloon's link to the segment, in sketch coordinates.
    Point16 LinkToSegment(const InfoBalloon* b) {
        Point16 found{-1, -1};
        InFront([&] {
            for (int y = b->body.top + 2; y <= b->body.bottom - 2 && found.x < 0; ++y)
                for (int x = b->body.left + 2; x <= b->body.right - 2 && found.x < 0; ++x) {
                    void* link = nullptr;
                    const Point16 p{int16_t(x), int16_t(y)};
                    if (BalloonHitTest(p, &link) == b && link &&
                        RichTextLinkTarget(static_cast<RichTextLink*>(link)) == segment_)
                        found = p;
                }
        });
        return found;
    }
    bool Lit() const { return (segment_->flags & kGObjFlagHighlighted) != 0; }
    void DescribeChildrenOverTheLink(bool hidden);

    std::string dir_;
    GObj* segment_ = nullptr;
    GObj* midpoint_ = nullptr;
};

}  // namespace

// The information tool on A, the pointer on the balloon's link to BC (lit), a right click there
// and "Opiši djecu": the link goes, and with it BC's highlight and its showing.
void BalloonLinkReleaseUi::DescribeChildrenOverTheLink(bool hidden) {
    Build(hidden);
    if (HasFatalFailure()) return;
    UndoRecord* undoBefore = Front()->undoTop;
    PaletteRunCommand(kPaletteCommandBase + kToolInformation);
    Settle(100);
    Click(ClientOf(midpoint_));
    ASSERT_TRUE(ShellRunUntil([&] { return Front()->balloons != nullptr; }, 3000));
    Settle(300);
    const InfoBalloon* b = Front()->balloons;
    ASSERT_EQ(b->owner, midpoint_->ref);
    const Point16 onLink = LinkToSegment(b);
    ASSERT_GE(onLink.x, 0) << "the description links the segment";
    const Rect16 w = Front()->window;
    MoveTo(wxPoint(onLink.x - w.left, onLink.y - w.top));
    ASSERT_TRUE(ShellRunUntil([&] { return Lit(); }, 2000)) << "the lit link lights BC";
    EXPECT_EQ(segment_->hidden, 0) << "shown while its link is lit";
    bool chosen = false;
    WhileDialogOpen(
        [&] {
            const wxPoint at = ShownMenuItemCentre("Opiši djecu");
            ASSERT_GE(at.x, 0);
            wxUIActionSimulator sim;
            sim.MouseMove(at);
            DialogPump(250);
            sim.MouseClick();
            chosen = true;
        },
        StepsDeadline(5000));
    wxUIActionSimulator sim;
    sim.MouseDown(wxMOUSE_BTN_RIGHT);
    sim.MouseUp(wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(ShellRunUntil([&] { return chosen; }, 6000));
    Settle(400);
    EXPECT_FALSE(Lit()) << "the highlight ended with the link";
    EXPECT_EQ(segment_->hidden, hidden ? 1 : 0);
    // The pointer leaving and Escape change nothing more.
    MoveTo(wxPoint(30, 30));
    View()->canvas->SetFocus();
    sim.Char(WXK_ESCAPE);
    Settle(300);
    EXPECT_FALSE(Lit());
    EXPECT_EQ(segment_->hidden, hidden ? 1 : 0);
    EXPECT_EQ(Front()->undoTop, undoBefore) << "no undo step";
    // Drawn unlit: no pixel of the highlight's red along the segment, away from the points.
    int red = 0;
    const plat::PixelView v = Buffer();
    const int mid = ClientOf(midpoint_).x;
    for (int x = 150; x < 410; x += 2)
        for (int y = 316; y <= 324; ++y)
            if (std::abs(x - mid) > 12) red += plattest::RgbAt(v, x, y) == RGB(255, 0, 0);
    EXPECT_EQ(red, 0);
}

TEST_F(BalloonLinkReleaseUi, TheShownSegmentIsNoLongerLit) {
    DescribeChildrenOverTheLink(false);
}

TEST_F(BalloonLinkReleaseUi, TheHiddenSegmentStaysHiddenAlsoInItsFile) {
    DescribeChildrenOverTheLink(true);
    if (HasFatalFailure()) return;
    dir_ = plattest::TestOutputDir() + "/balonveza";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const std::string path = dir_ + "/veza.dvn";
    ASSERT_TRUE(Doc()->DoSave(wxString::FromUTF8(path), true));
    Restart({path});
    ASSERT_TRUE(WaitForView());
    int segments = 0, hiddenSegments = 0;
    for (GObj* o = Front()->firstObject; o && o != kNoLink; o = o->listNext) {
        if (o->constraint != kRowSegment) continue;
        ++segments;
        hiddenSegments += o->hidden != 0;
    }
    EXPECT_EQ(segments, 1);
    EXPECT_EQ(hiddenSegments, 1) << "opened again, BC is hidden";
}

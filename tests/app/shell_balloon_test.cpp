// Information balloons in the real window: a point drawn with the palette, the information tool
// chosen from the palette, a click on the painted point shows a lavender balloon with its black
// outline and its shadow below right; the pointer over it reads the balloon cursor, over its link
// the link cursor; two clicks
// elsewhere start its fade and 3.5 s later the sketch's background shows there again.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <cmath>

#include "app/docview.h"
#include "app/palette.h"
#include "app/shellapp.h"
#include "app/viewcore.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"
#include "text/balloon.h"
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

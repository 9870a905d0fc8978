// The splash window over the real main window: the start-up splash on screen, closed by the
// kernel clock's 15 s, by a key or by a click (a click on the view still reaches the view); the
// About box from the Help menu, its credits scrolling after 6 s, also with the start-up splash
// turned off, and never over a splash that is up.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/uiaction.h>

#include <cstdlib>

#include "app/docview.h"
#include "app/keyroute.h"
#include "app/shellapp.h"
#include "app/splash.h"
#include "app/splashwnd.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/fake_clock.h"
#include "tests/support/shell_fixture.h"

namespace {

int presses = 0;
void countDown(int, const int16_t*) {
    ++presses;
}
void ignore(int, const int16_t*) {}
const ViewTrackEntries kCounting = {countDown, ignore, ignore, ignore};

// Runs the loop until the kernel's due idle work (on the fake clock) has run.
void RunKernelIdle(CDVNApp* app) {
    app->KickIdle();
    DialogPump(120);
}

class SplashUi : public ShellFixture {
  protected:
    bool StartsWithSplash() const override { return true; }
    void SetUp() override {
        ShellFixture::SetUp();
        ASSERT_TRUE(WaitForView());
        ASSERT_TRUE(ShellRunUntil(
            [] { return SplashWindow() && SplashWindow()->IsShownOnScreen(); }, 3000));
        Settle(300);
    }
    void TearDown() override {
        SplashClose();
        ShellFixture::TearDown();
    }
    void MenuCommand(int toolkitId) {
        wxCommandEvent event(wxEVT_MENU, toolkitId);
        event.SetEventObject(app_->MainFrame());
        app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
        Settle(200);
    }
    // The kernel's clock, by hand from before the program starts.
    FakeClock clock_;
};

// How far the screen under the splash is from its picture over white, at points outside the
// credits band: the largest channel difference.
int distanceFromPicture(int mode) {
    wxWindow* splash = SplashWindow();
    const wxImage shown = ScreenCapture(splash);
    cairo_surface_t* picture = SplashPictureLoad(mode);
    cairo_surface_flush(picture);
    const auto* p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(picture));
    const int stride = cairo_image_surface_get_stride(picture) / 4;
    int worst = 0;
    for (const wxPoint at : {wxPoint(60, 55), wxPoint(470, 130), wxPoint(450, 200),
                             wxPoint(300, 20), wxPoint(580, 300)}) {
        const uint32_t v = p[at.y * stride + at.x];
        const int a = int(v >> 24);
        // Premultiplied over white.
        const int rgb[3] = {int(v >> 16 & 0xFF) + 255 - a, int(v >> 8 & 0xFF) + 255 - a,
                            int(v & 0xFF) + 255 - a};
        const int got[3] = {shown.GetRed(at.x, at.y), shown.GetGreen(at.x, at.y),
                            shown.GetBlue(at.x, at.y)};
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(rgb[c] - got[c]));
    }
    cairo_surface_destroy(picture);
    return worst;
}

TEST_F(SplashUi, TheStartUpSplashShowsItsPictureAndClosesAfterFifteenSeconds) {
    EXPECT_EQ(SplashMode(), kSplashModeStart);
    EXPECT_EQ(SplashWindow()->GetClientSize(), wxSize(600, 340));
    EXPECT_LE(distanceFromPicture(kSplashModeStart), 8);
    clock_.AdvanceMs(kSplashStartMs - 100);
    RunKernelIdle(app_);
    EXPECT_NE(SplashWindow(), nullptr);
    clock_.AdvanceMs(200);
    RunKernelIdle(app_);
    EXPECT_TRUE(ShellRunUntil([] { return SplashWindow() == nullptr; }, 2000));
}

TEST_F(SplashUi, AKeyOnTheViewClosesIt) {
    ASSERT_TRUE(FocusFirstView());
    Settle(200);
    wxUIActionSimulator sim;
    sim.Char('q');
    EXPECT_TRUE(ShellRunUntil([] { return SplashWindow() == nullptr; }, 2000));
}

TEST_F(SplashUi, AClickOnTheViewClosesItAndTheViewStillGetsIt) {
    const ViewTrackEntries* previous = ViewTrackEntriesInstall(&kCounting);
    presses = 0;
    wxUIActionSimulator sim;
    // The view's top left corner lies outside the centred splash.
    sim.MouseMove(View()->canvas->ClientToScreen(wxPoint(8, 8)));
    DialogPump(100);
    sim.MouseClick();
    EXPECT_TRUE(ShellRunUntil([] { return SplashWindow() == nullptr; }, 2000));
    Settle(200);
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(SplashTakeClick());  // no click rectangle: no link
    ViewTrackEntriesInstall(previous);
}

TEST_F(SplashUi, AClickOnTheSplashClosesItAndStopsThere) {
    const ViewTrackEntries* previous = ViewTrackEntriesInstall(&kCounting);
    presses = 0;
    wxUIActionSimulator sim;
    sim.MouseMove(SplashWindow()->ClientToScreen(wxPoint(300, 170)));
    DialogPump(100);
    sim.MouseClick();
    EXPECT_TRUE(ShellRunUntil([] { return SplashWindow() == nullptr; }, 2000));
    Settle(200);
    EXPECT_EQ(presses, 0);
    ViewTrackEntriesInstall(previous);
}

TEST_F(SplashUi, AboutWaitsForNoSplashAndScrollsItsCreditsAfterSixSeconds) {
    // Not over the start-up splash.
    MenuCommand(kToolkitAbout);
    EXPECT_EQ(SplashMode(), kSplashModeStart);
    SplashClose();
    Settle(200);
    MenuCommand(kToolkitAbout);
    ASSERT_EQ(SplashMode(), kSplashModeAbout);
    ASSERT_TRUE(ShellRunUntil([] { return SplashWindow()->IsShownOnScreen(); }, 2000));
    Settle(300);
    EXPECT_LE(distanceFromPicture(kSplashModeAbout), 8);
    // The first page is placed in the middle of the band, and stays there for 6 s.
    const int32_t placed = SplashCreditsY();
    ASSERT_NE(placed, kSplashUnplaced);
    EXPECT_EQ(SplashCreditsPage(), 0);
    clock_.AdvanceMs(kSplashAboutWaitMs - 100);
    RunKernelIdle(app_);
    EXPECT_EQ(SplashCreditsY(), placed);
    clock_.AdvanceMs(100);
    RunKernelIdle(app_);
    // Then one pixel up per 30 ms.
    for (int i = 1; i <= 5; ++i) {
        clock_.AdvanceMs(kSplashScrollMs);
        RunKernelIdle(app_);
        EXPECT_EQ(SplashCreditsY(), placed - i);
    }
    // Long after, it is still up: only a press closes it.
    clock_.AdvanceMs(kSplashStartMs);
    RunKernelIdle(app_);
    EXPECT_EQ(SplashMode(), kSplashModeAbout);
    wxUIActionSimulator sim;
    sim.MouseMove(SplashWindow()->ClientToScreen(wxPoint(300, 170)));
    DialogPump(100);
    sim.MouseClick();
    EXPECT_TRUE(ShellRunUntil([] { return SplashWindow() == nullptr; }, 2000));
}

// The start-up splash turned off leaves the About box alone.
class AboutUi : public ShellFixture {};

TEST_F(AboutUi, AboutShowsWithTheStartUpSplashOff) {
    ASSERT_TRUE(WaitForView());
    Settle(200);
    EXPECT_EQ(SplashWindow(), nullptr);
    wxCommandEvent event(wxEVT_MENU, kToolkitAbout);
    event.SetEventObject(app_->MainFrame());
    app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
    EXPECT_EQ(SplashMode(), kSplashModeAbout);
    SplashClose();
    Settle(200);
    EXPECT_EQ(SplashWindow(), nullptr);
}

}  // namespace

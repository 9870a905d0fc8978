// The splash window over the real main window: the start-up splash on screen, closed by the
// kernel clock's 15 s, by a key or by a click (a click on the view still reaches the view); the
// About box from the Help menu, its credits scrolling after 6 s, also with the start-up splash
// turned off, and never over a splash that is up.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/eventfilter.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/keyroute.h"
#include "app/shellapp.h"
#include "app/splash.h"
#include "app/splashwnd.h"
#include "app/wxtext.h"
#include "tests/app/credits_lines.h"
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

// The columns of the splash's rows y0 ... y1 where the screen is darker than the picture over
// white by more than a faint trace: the credits text.
std::vector<int> darkColumns(const wxImage& shown, cairo_surface_t* picture, int y0, int y1) {
    cairo_surface_flush(picture);
    const auto* p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(picture));
    const int stride = cairo_image_surface_get_stride(picture) / 4;
    std::vector<int> columns;
    for (int x = 0; x < shown.GetWidth(); ++x) {
        for (int y = std::max(0, y0); y <= y1 && y < shown.GetHeight(); ++y) {
            const uint32_t v = p[y * stride + x];
            const int a = int(v >> 24);
            const int want = int(v >> 8 & 0xFF) + 255 - a;  // green over white
            if (want - shown.GetGreen(x, y) > 40) {
                columns.push_back(x);
                break;
            }
        }
    }
    return columns;
}

// The credits page on screen: the version line filled in, each line inside the text band and
// painted there whole (its first dark column where its layout begins, not cut at the band's edge).
TEST_F(SplashUi, TheCreditsLinesNameTheVersionAndEachShowsWholeInTheBand) {
    const MfsNode* page = SplashCreditsTree();
    ASSERT_NE(page, nullptr);
    const std::vector<CreditsLine> lines = CreditsLines(page);
    std::vector<std::u16string> texts;
    for (const CreditsLine& line : lines)
        if (!line.text.empty()) texts.push_back(line.text);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], u"Dorvane");
    EXPECT_EQ(texts[1], u"Verzija 5.03 (izdanje 1014)");
    const RECT band{30, 140, 265, 310};
    const int x = SplashCreditsX(), y = SplashCreditsY();
    const wxImage shown = ScreenCapture(SplashWindow());
    cairo_surface_t* picture = SplashPictureLoad(kSplashModeStart);
    ASSERT_NE(picture, nullptr);
    for (const CreditsLine& line : lines) {
        if (line.text.empty()) continue;
        const std::string name = WxFromWide(line.text).utf8_string();
        const int left = x + line.left, right = left + line.width;
        EXPECT_GE(left, band.left) << name;
        EXPECT_LE(right, band.right) << name;
        const int base = y + line.baseline;
        const std::vector<int> dark =
            darkColumns(shown, picture, base - line.top, base + line.descent);
        ASSERT_FALSE(dark.empty()) << name << ": not painted";
        EXPECT_GT(dark.front(), band.left) << name;
        EXPECT_NEAR(dark.front(), left, 3) << name;
        EXPECT_LE(dark.back(), right + 2) << name;
    }
    cairo_surface_destroy(picture);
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

// Counts the key events that reach any window but the splash.
class KeysPastTheSplash : public wxEventFilter {
  public:
    KeysPastTheSplash() { wxEvtHandler::AddFilter(this); }
    ~KeysPastTheSplash() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override {
        const wxEventType type = event.GetEventType();
        if (type != wxEVT_KEY_DOWN && type != wxEVT_CHAR && type != wxEVT_CHAR_HOOK)
            return Event_Skip;
        auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
        wxWindow* splash = SplashWindow();
        if (!window || !splash || wxGetTopLevelParent(window) != splash) ++count;
        return Event_Skip;
    }
    int count = 0;
};

// A key pressed on the splash itself, which has the keyboard once shown: it closes the splash and
// reaches no other window.
TEST_F(SplashUi, AKeyOnTheSplashClosesItAndGoesNoFurther) {
    wxWindow* splash = SplashWindow();
    ASSERT_NE(splash, nullptr);
    wxUIActionSimulator sim;
    sim.MouseMove(splash->ClientToScreen(wxPoint(300, 170)));
    Settle(300);
    ASSERT_EQ(SplashWindow(), splash);
    ASSERT_TRUE(gtk_window_has_toplevel_focus(GTK_WINDOW(splash->GetHandle())));
    KeysPastTheSplash keys;
    sim.Char('q');
    EXPECT_TRUE(ShellRunUntil([] { return SplashWindow() == nullptr; }, 2000));
    Settle(200);
    EXPECT_EQ(keys.count, 0);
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

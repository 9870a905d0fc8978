// The off-screen view: what it answers for its document while it exists, what it gives back when
// it goes, and painting only the part of a rectangle that lies on its client area.
#include "draw/offscreen_view.h"

#include <gtest/gtest.h>

#include "kernel/sketch.h"
#include "tests/draw/paint_fixture.h"
#include "tests/support/plat_probes.h"

namespace {

using painttest::kShellDoc;
using plattest::RgbAt;

constexpr COLORREF kBackground = RGB(200, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

class OffscreenView : public painttest::PaintFixture {
  protected:
    void SetUp() override {
        painttest::PaintFixture::SetUp();
        sketch->settings.colours[7] = kBackground;  // the background's colour category
    }
};

TEST_F(OffscreenView, AnswersForItsDocumentOnlyWhileItExists) {
    const ShellServices* before = ShellServicesInstall(nullptr);
    ShellServicesInstall(before);
    for (int round = 0; round < 2; ++round) {  // a second view after the first is gone
        SCOPED_TRACE(round);
        {
            HeadlessView view(sketch, 40, 30);
            DrawPort* port = nullptr;
            EXPECT_EQ(AppDocPrimaryPort(kShellDoc, &port), 1);
            EXPECT_EQ(port, &view.port);
            EXPECT_EQ(AppDocFindSketchView(kShellDoc), sketch->view);
            EXPECT_NE(sketch->view, nullptr);
            sketch->window = {0, 0, 1, 1};
            EXPECT_EQ(ViewSyncSketchRect(sketch->view), 1);
            EXPECT_EQ(sketch->window.right, 40);
            EXPECT_EQ(sketch->window.bottom, 30);
        }
        EXPECT_EQ(sketch->view, nullptr);
        const ShellServices* now = ShellServicesInstall(nullptr);
        ShellServicesInstall(now);
        EXPECT_EQ(now, before);
    }
}

TEST_F(OffscreenView, UpdatingTheViewsPaintsTheUpdateRectangleOnce) {
    HeadlessView view(sketch, 40, 30);
    view.PaintAll();
    GObj* obj = Obj(1, {4, 4, 12, 12}, 1, kBlue);
    AppDocUpdateViews(kShellDoc, 1);
    EXPECT_EQ(view.updates, 0);  // nothing to update
    EXPECT_EQ(RgbAt(view.BackBuffer(), 8, 8), kBackground);

    sketch->updateRect = obj->bounds;
    AppDocUpdateViews(kShellDoc, 0);
    EXPECT_EQ(view.updates, 1);
    EXPECT_EQ(RgbAt(view.BackBuffer(), 8, 8), kBlue);
    EXPECT_EQ(sketch->updateRect.right, 12);  // kept without clear
    AppDocUpdateViews(kShellDoc, 1);
    EXPECT_EQ(view.updates, 2);
    EXPECT_GT(sketch->updateRect.left, sketch->updateRect.right);  // emptied
}

TEST_F(OffscreenView, PaintsOnlyWhereTheRectangleMeetsTheClientArea) {
    HeadlessView view(sketch, 40, 30);
    view.PaintAll();
    Obj(1, {-20, -20, 60, 50}, 1, kBlue);  // covers the whole client area
    view.Paint({50, 40, 90, 80});          // misses it: nothing painted
    EXPECT_EQ(RgbAt(view.BackBuffer(), 20, 15), kBackground);
    view.Paint({30, 20, 90, 80});  // only {30, 20, 40, 30} is painted
    EXPECT_EQ(RgbAt(view.BackBuffer(), 35, 25), kBlue);
    EXPECT_EQ(RgbAt(view.BackBuffer(), 25, 25), kBackground);
    EXPECT_EQ(RgbAt(view.BackBuffer(), 35, 15), kBackground);
}

}  // namespace

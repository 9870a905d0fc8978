// Dragging a picture's handles through its class tracking callback: resize, dilate and rotate
// steps, the smallest size, the aspect lock blended in and out on the fake clock, the still-over
// test, one undo entry per drag, and the drag's idle task and update order given back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "docfile/prefs.h"
#include "draw/imagestore.h"
#include "draw/picture.h"
#include "geometry/pointobj.h"
#include "kernel/heap.h"
#include "kernel/idletask.h"
#include "kernel/select.h"
#include "kernel/undo.h"
#include "tests/draw/render_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"

using namespace rendertest;

namespace {

constexpr int kShift = 0x23;

PicObject& Pic(GObj* obj) {
    return *reinterpret_cast<PicObject*>(obj);
}

bool taskListed() {
    for (IdleTask* t = IdleTaskListHead(); t; t = t->next)
        if (t == PicDragTask()) return true;
    return false;
}

class PicHandleDrag : public RenderFixture {
  protected:
    void SetUp() override {
        RenderFixture::SetUp();
        ASSERT_EQ(ImageStoreCreate(), 1);
        savedTool_ = ToolCurrentId;
        ToolCurrentId = kToolTranslateArrow;
        ServiceLog().Clear();
    }
    void TearDown() override {
        // Whatever a test left, the drag ends and its task is unlinked.
        if (armed_) PicTrackHandle(armed_, point(0, 0), 0, kTrackCodeCancel, nullptr, nullptr);
        EXPECT_EQ(PicDragTask(), nullptr);
        EXPECT_EQ(PicDragActive(), 0);
        ToolCurrentId = savedTool_;
        if (sketch) {
            SketchSetCurrent(sketch, nullptr);
            SelClearSelection();
            SketchDestroy(sketch);
            sketch = nullptr;
        }
        ImageStoreDestroy();
        RenderFixture::TearDown();
    }

    const int16_t* point(double x, double y) {
        words_[0] = int16_t(std::lround(x));
        words_[1] = int16_t(std::lround(y));
        return words_;
    }

    // A selected free picture of w x h under m.
    GObj* freePicture(int w, int h, const Mat23& m) {
        GObj* obj = gobjtest::FreeOfClass(kPicClass, 62);
        EXPECT_NE(obj, nullptr);
        obj->opacity = 1.0f;
        Pic(obj).imageWidth = Pic(obj).displayWidth = int16_t(w);
        Pic(obj).imageHeight = Pic(obj).displayHeight = int16_t(h);
        Pic(obj).activeHandle = 4;
        Pic(obj).matrix = m;
        PicCornersFromMatrix(obj);
        SelAddObject(obj);
        return obj;
    }

    // Hover with a cursor (arms the handle under the point), then press there.
    void grab(GObj* obj, double x, double y, int modifiers = 0) {
        int cursor = 0;
        ASSERT_EQ(PicTrackHandle(obj, point(x, y), modifiers, kTrackCodeHover, nullptr, &cursor),
                  1);
        EXPECT_EQ(cursor, 15);
        armed_ = obj;
        ASSERT_EQ(PicTrackHandle(obj, point(x, y), modifiers, kTrackCodePress, nullptr, &cursor),
                  1);
        EXPECT_EQ(cursor, 16);
        EXPECT_EQ(PicDragActive(), 1);
    }
    void drag(GObj* obj, double x, double y, int modifiers = 0) {
        int cursor = 0;
        EXPECT_EQ(PicTrackHandle(obj, point(x, y), modifiers, kTrackCodeMove, nullptr, &cursor), 1);
    }
    void release(GObj* obj, double x, double y) {
        int cursor = 0;
        EXPECT_EQ(PicTrackHandle(obj, point(x, y), 0, kTrackCodeRelease, nullptr, &cursor), 0);
        armed_ = nullptr;
    }

    int undoCount() const {
        int n = 0;
        for (UndoRecord* r = sketch->undoTop; r; r = UndoRecordPrevious(r)) ++n;
        return n;
    }

    static void expectCorners(GObj* obj, std::vector<GeomPoint> want) {
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(Pic(obj).corners[i].x, want[size_t(i)].x, 1e-9) << "corner " << i;
            EXPECT_NEAR(Pic(obj).corners[i].y, want[size_t(i)].y, 1e-9) << "corner " << i;
        }
    }

    ToolServicesGuard tools_{RecordingToolServices()};
    GObj* armed_ = nullptr;

  private:
    int16_t words_[2] = {};
    int savedTool_ = 0;
};

TEST_F(PicHandleDrag, ResizeDilateAndTheSmallestEdge) {
    struct Case {
        int tool;
        GeomPoint to;
        std::vector<GeomPoint> corners;
    };
    const Case cases[] = {
        // Bottom-right from (100, 50) to (150, 75): 1.5 on both axes about the top-left.
        {kToolTranslateArrow, {150, 75}, {{0, 0}, {150, 0}, {150, 75}, {0, 75}}},
        // Dilate to (150, 50): both axes by (1.5 + 1) / 2 = 1.25.
        {kToolDilateArrow, {150, 50}, {{0, 0}, {125, 0}, {125, 62.5}, {0, 62.5}}},
        // An edge at the grabbed corner shorter than 12 pixels: the step is ignored.
        {kToolTranslateArrow, {11, 75}, {{0, 0}, {100, 0}, {100, 50}, {0, 50}}},
        {kToolTranslateArrow, {12, 11}, {{0, 0}, {100, 0}, {100, 50}, {0, 50}}},
        {kToolTranslateArrow, {12, 12}, {{0, 0}, {12, 0}, {12, 12}, {0, 12}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.to.x << "," << k.to.y);
        GObj* obj = freePicture(100, 50, Mat23{1, 0, 0, 0, 1, 0});
        ToolCurrentId = k.tool;
        ServiceLog().Clear();
        grab(obj, 100, 50);
        EXPECT_EQ(Pic(obj).activeHandle, 2);
        ASSERT_EQ(ServiceLog().Calls("StatusSetToolPrompt").size(), 1u);
        EXPECT_EQ(ServiceLog().Calls("StatusSetToolPrompt")[0].args[0], FakeArg{int64_t{55}});
        drag(obj, k.to.x, k.to.y);
        expectCorners(obj, k.corners);
        release(obj, k.to.x, k.to.y);
        EXPECT_EQ(Pic(obj).activeHandle, 4);
        SelClearSelection();
    }
}

// A picture at a point keeps at least 12 x 12 display pixels.
TEST_F(PicHandleDrag, APictureAtAPointNeverBelowTwelve) {
    GObj* p = geomtest::FreePoint(10, 10);
    const int16_t sizes[4] = {100, 50, 100, 50};
    uint16_t status = 0;
    GObj* obj =
        GObjCreate(96, 0, gobjtest::Parents({p}), const_cast<int16_t*>(sizes), 0, 1, 0, &status);
    ASSERT_NE(obj, nullptr);
    GObjRecompute(obj, nullptr, 0);
    SelAddObject(obj);
    // One handle, at the bottom-right; the top-left gives none.
    int cursor = 0;
    EXPECT_EQ(PicTrackHandle(obj, point(10, 10), 0, kTrackCodeHover, nullptr, &cursor), 0);
    grab(obj, 110, 60);
    drag(obj, 130, 70);
    EXPECT_EQ(Pic(obj).displayWidth, 120);
    EXPECT_EQ(Pic(obj).displayHeight, 60);
    drag(obj, 15, 15);
    EXPECT_EQ(Pic(obj).displayWidth, 12);
    EXPECT_EQ(Pic(obj).displayHeight, 12);
    release(obj, 15, 15);
    // Undo gives the size from before the press back.
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(Pic(obj).displayWidth, 100);
    EXPECT_EQ(Pic(obj).displayHeight, 50);
}

// With the rotate arrow and Shift, the top edge's direction snaps to 15 degrees: 10 + 12 -> 15.
TEST_F(PicHandleDrag, RotationSnapsTheTopEdge) {
    const double r = 10 * M_PI / 180, c = std::cos(r), s = std::sin(r);
    GObj* obj = freePicture(100, 50, Mat23{c, -s, 200, s, c, 100});
    ToolCurrentId = kToolRotateArrow;
    const GeomPoint f = Pic(obj).corners[0], g = Pic(obj).corners[2];
    const double turn = 12 * M_PI / 180;
    const GeomPoint to = {f.x + std::cos(turn) * (g.x - f.x) - std::sin(turn) * (g.y - f.y),
                          f.y + std::sin(turn) * (g.x - f.x) + std::cos(turn) * (g.y - f.y)};
    for (int modifiers : {0, kShift}) {
        SCOPED_TRACE(modifiers);
        Pic(obj).matrix = Mat23{c, -s, 200, s, c, 100};
        PicCornersFromMatrix(obj);
        grab(obj, g.x, g.y);
        drag(obj, to.x, to.y, modifiers);
        const GeomPoint* k = Pic(obj).corners;
        const double top = std::atan2(k[1].y - k[0].y, k[1].x - k[0].x) * 180 / M_PI;
        // The rounded pointer turns the picture by about 12 degrees without Shift.
        EXPECT_NEAR(top, modifiers ? 15.0 : 22.0, modifiers ? 1e-9 : 0.3);
        // The opposite corner stays.
        EXPECT_NEAR(k[0].x, f.x, 1e-9);
        EXPECT_NEAR(k[0].y, f.y, 1e-9);
        release(obj, to.x, to.y);
    }
}

// Shift held from the first drag event blends the aspect lock in over three steps 40 ms apart
// while the pointer rests; released, three steps take it back out.
TEST_F(PicHandleDrag, ShiftBlendsTheAspectLockOnTheClock) {
    FakeClock clock;
    GObj* obj = freePicture(100, 50, Mat23{1, 0, 0, 0, 1, 0});
    grab(obj, 100, 50);
    std::vector<double> heights;
    auto height = [&] { return Pic(obj).corners[3].y - Pic(obj).corners[0].y; };
    // The first event and then one per tick: the tick puts the tracking's point to none, so that
    // the tracking delivers the resting point again.
    for (int step = 0; step < 4; step++) {
        drag(obj, 150, 50, kShift);
        heights.push_back(height());
        ASSERT_NE(PicDragTask(), nullptr);
        ClockStamp now;
        ClockNow(&now);
        if (step < 3) {
            // Another step is due in 40 ms.
            EXPECT_EQ(PicDragTask()->deadline - now, ClockStamp(40) * clock.frequency / 1000)
                << step;
        }
        clock.AdvanceMs(40);
        IdleTaskRunDue();
    }
    EXPECT_NEAR(Pic(obj).corners[2].x, 150, 1e-9);
    EXPECT_LT(heights[0], heights[1]);
    EXPECT_LT(heights[1], heights[2]);
    EXPECT_NEAR(heights[2], 75, 1e-9);  // 150 / 2: the picture's own aspect
    EXPECT_NEAR(heights[3], 75, 1e-9);  // fully locked: no further step
    heights.clear();
    for (int step = 0; step < 3; step++) {
        drag(obj, 150, 50, 0);
        heights.push_back(height());
        clock.AdvanceMs(40);
        IdleTaskRunDue();
    }
    EXPECT_GT(heights[0], heights[1]);
    EXPECT_NEAR(heights[2], 50, 1e-9);  // unlocked: the pointer's height again
    release(obj, 150, 50);
    EXPECT_FALSE(taskListed());
}

// The still-over test holds within 5 pixels of the dragged corner and ends the drag beyond.
TEST_F(PicHandleDrag, StillOverWithinFivePixels) {
    GObj* obj = freePicture(100, 50, Mat23{1, 0, 20, 0, 1, 20});
    int cursor = 0;
    ASSERT_EQ(PicTrackHandle(obj, point(120, 70), 0, kTrackCodeHover, nullptr, &cursor), 1);
    armed_ = obj;
    EXPECT_EQ(PicTrackHandle(obj, point(125, 65), 0, kTrackCodeHover, nullptr, nullptr), 1);
    EXPECT_EQ(Pic(obj).activeHandle, 2);
    EXPECT_EQ(PicTrackHandle(obj, point(126, 70), 0, kTrackCodeHover, nullptr, nullptr), 0);
    EXPECT_EQ(Pic(obj).activeHandle, 4);
    armed_ = nullptr;
    // A point on no handle arms nothing.
    EXPECT_EQ(PicTrackHandle(obj, point(70, 45), 0, kTrackCodeHover, nullptr, &cursor), 0);
    // An unselected picture has no handles.
    SelClearSelection();
    EXPECT_EQ(PicTrackHandle(obj, point(120, 70), 0, kTrackCodeHover, nullptr, &cursor), 0);
}

// One undo entry per drag, however many steps; undo and redo swap the geometry.
TEST_F(PicHandleDrag, OneUndoEntryPerDragUndoAndRedoSwap) {
    GObj* obj = freePicture(100, 50, Mat23{1, 0, 0, 0, 1, 0});
    const int before = undoCount();
    grab(obj, 100, 50);
    EXPECT_EQ(undoCount(), before);  // a press alone records nothing
    drag(obj, 120, 60);
    drag(obj, 140, 70);
    drag(obj, 200, 100);
    release(obj, 200, 100);
    EXPECT_EQ(undoCount(), before + 1);
    expectCorners(obj, {{0, 0}, {200, 0}, {200, 100}, {0, 100}});
    ASSERT_EQ(UndoStep(1), 0);
    expectCorners(obj, {{0, 0}, {100, 0}, {100, 50}, {0, 50}});
    EXPECT_TRUE(GObjIsSelected(obj));
    ASSERT_EQ(UndoStep(0), 0);
    expectCorners(obj, {{0, 0}, {200, 0}, {200, 100}, {0, 100}});
    // A press and release without a change records nothing.
    grab(obj, 200, 100);
    release(obj, 200, 100);
    EXPECT_EQ(undoCount(), before + 1);
}

// Without memory for the update order the press starts no drag; a cancel ends one like a release.
TEST_F(PicHandleDrag, NoMemoryNoDragAndCancelEndsIt) {
    GObj* obj = freePicture(100, 50, Mat23{1, 0, 0, 0, 1, 0});
    int cursor = 0;
    ASSERT_EQ(PicTrackHandle(obj, point(100, 50), 0, kTrackCodeHover, nullptr, &cursor), 1);
    armed_ = obj;
    {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        EXPECT_EQ(PicTrackHandle(obj, point(100, 50), 0, kTrackCodePress, nullptr, &cursor), 0);
    }
    EXPECT_EQ(PicDragActive(), 0);
    EXPECT_EQ(PicDragTask(), nullptr);
    EXPECT_EQ(Pic(obj).activeHandle, 4);
    armed_ = nullptr;

    grab(obj, 100, 50);
    EXPECT_TRUE(taskListed());
    drag(obj, 150, 75);
    EXPECT_EQ(PicTrackHandle(obj, point(150, 75), 0, kTrackCodeCancel, nullptr, &cursor), 0);
    armed_ = nullptr;
    EXPECT_FALSE(taskListed());
    EXPECT_EQ(PicDragActive(), 0);
    EXPECT_EQ(Pic(obj).activeHandle, 4);
}

}  // namespace

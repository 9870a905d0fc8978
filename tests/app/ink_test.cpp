// The shell's freehand ink without the toolkit: the pen's packet buffer, moving packets into the
// trace, drawing strokes into the ink layer and the ink tool's phases over a view on a fake window.
#include "app/ink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "app/viewcore.h"
#include "docfile/docsvc.h"
#include "docfile/prefs.h"
#include "draw/imagestore.h"
#include "draw/layer.h"
#include "draw/picture.h"
#include "draw/render.h"
#include "draw/viewpaint.h"
#include "draw/viewscale.h"
#include "geometry/genus.h"
#include "geometry/marker.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tools/activity.h"
#include "tools/keynav.h"
#include "tools/toolbox.h"
#include "tools/trace.h"

namespace {

struct RecordDeleter {
    void operator()(InkRecord* r) const { InkRecordFree(r); }
};
using RecordPtr = std::unique_ptr<InkRecord, RecordDeleter>;

RecordPtr NewRecord() {
    return RecordPtr(InkRecordCreate());
}

void Point(InkRecord* r, float x, float pressure = 0.25f) {
    const double axis = pressure * 2;
    InkAppendPacket(r, x, 0, &axis, false);
}
void End(InkRecord* r) {
    InkAppendPacket(r, 0, 0, nullptr, true);
}
// The buffer as x coordinates, an end mark as -1.
std::vector<float> Xs(const InkRecord* r) {
    std::vector<float> out;
    for (int i = 0; i < r->count; ++i) out.push_back(r->packets[i].end ? -1 : r->packets[i].x);
    return out;
}
std::vector<float> Xs(const InkTaken& t) {
    std::vector<float> out;
    for (int i = 0; i < t.count; ++i) out.push_back(t.packets[i].x);
    return out;
}

TEST(InkPackets, AFullBufferDropsTheOldest) {
    RecordPtr r = NewRecord();
    ASSERT_TRUE(r);
    for (int i = 0; i <= kInkPacketCapacity; ++i) Point(r.get(), float(i));
    ASSERT_EQ(r->count, kInkPacketCapacity);
    EXPECT_EQ(r->packets[0].x, 1.0f);
    EXPECT_EQ(r->packets[kInkPacketCapacity - 1].x, float(kInkPacketCapacity));
}

TEST(InkPackets, TakeModes) {
    // Buffer: 1 2 | 3 4 | 5 (| an end mark).
    struct Case {
        int mode;
        std::vector<float> taken, kept;
        bool result;
    } cases[] = {
        // A stroke starts: what came before the last end mark is dropped; no end mark is left.
        {-1, {5}, {}, false},
        // A move: up to the first end mark; the mark and what follows stay.
        {0, {1, 2}, {-1, 3, 4, -1, 5}, true},
        // A drag step: up to the first end mark; what follows it stays, the mark does not.
        {1, {1, 2}, {3, 4, -1, 5}, true},
    };
    static InkTaken taken;
    for (const Case& c : cases) {
        RecordPtr r = NewRecord();
        Point(r.get(), 1);
        Point(r.get(), 2);
        End(r.get());
        Point(r.get(), 3);
        Point(r.get(), 4);
        End(r.get());
        Point(r.get(), 5);
        bool seen = false;
        EXPECT_EQ(InkTakePackets(r.get(), &taken, &seen, c.mode), c.result) << c.mode;
        EXPECT_TRUE(seen);
        EXPECT_EQ(Xs(taken), c.taken) << c.mode;
        EXPECT_EQ(Xs(r.get()), c.kept) << c.mode;
        // Reported once, then cleared.
        InkTakePackets(r.get(), &taken, &seen, c.mode);
        EXPECT_FALSE(seen);
    }
    // Without an end mark everything is taken and the buffer is empty.
    RecordPtr r = NewRecord();
    Point(r.get(), 7);
    bool seen = false;
    EXPECT_FALSE(InkTakePackets(r.get(), &taken, &seen, 0));
    EXPECT_EQ(Xs(taken), (std::vector<float>{7}));
    EXPECT_EQ(r->count, 0);
}

TEST(InkPackets, PressureComesFromTheAxisAndOnlyTheEndFlagEndsAStroke) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double one = 1.0, zero = 0.0, over = 3.0;
    struct Case {
        double x;
        const double* axis;
        bool kept;
        float pressure;
        bool seen;
    } cases[] = {
        {1, nullptr, true, 0.5f, false},  // no pressure axis
        {2, &one, true, 0.5f, true},
        {3, &zero, true, 0.0f, true},  // the lightest touch is a point
        {4, &over, true, 0.5f, true},  // clamped
        {nan, &one, false, 0, false},
        {5, &nan, false, 0, false},
    };
    static InkTaken taken;
    for (const Case& c : cases) {
        RecordPtr r = NewRecord();
        InkAppendPacket(r.get(), c.x, 9, c.axis, false);
        bool seen = false;
        EXPECT_FALSE(InkTakePackets(r.get(), &taken, &seen, 1)) << c.x;
        ASSERT_EQ(taken.count, c.kept ? 1 : 0) << c.x;
        EXPECT_EQ(seen, c.seen) << c.x;
        if (c.kept) {
            EXPECT_EQ(taken.packets[0].pressure, c.pressure) << c.x;
        }
    }
}

TEST(InkPackets, PenEventsAppendOnlyWhileThePenTouches) {
    RecordPtr r = NewRecord();
    const double half = 0.5;
    InkPenEvent(r.get(), InkPenAction::Motion, 1, 1, &half);  // hovering
    InkPenEvent(r.get(), InkPenAction::Press, 2, 2, &half);
    InkPenEvent(r.get(), InkPenAction::Motion, 3, 3, &half);
    InkPenEvent(r.get(), InkPenAction::Release, 4, 4, nullptr);
    InkPenEvent(r.get(), InkPenAction::Motion, 5, 5, &half);
    InkPenEvent(r.get(), InkPenAction::ProximityOut, 6, 6, nullptr);  // not touching: no mark
    EXPECT_EQ(Xs(r.get()), (std::vector<float>{2, 3, -1}));
    InkPenEvent(r.get(), InkPenAction::Press, 7, 7, &half);
    InkPenEvent(r.get(), InkPenAction::ProximityOut, 8, 8, nullptr);
    EXPECT_EQ(Xs(r.get()), (std::vector<float>{2, 3, -1, 7, -1}));
    EXPECT_EQ(r->penDown, 0);
}

// Pulling packets into the trace through a view record (no window: only the conversion).
class InkPull : public ::testing::Test {
  protected:
    void SetUp() override {
        savedInk_ = KernelPrefs.markerInk;
        Trace = {};
        Rect16SetEmpty(&Trace.strokeRect);
        Rect16SetEmpty(&Trace.updateRect);
        Rect16SetEmpty(&sketch_->updateRect);
        view_.ink = record_.get();
    }
    void TearDown() override {
        Trace = {};
        KernelPrefs.markerInk = savedInk_;
    }
    ScopedSketch sketch_;
    RecordPtr record_ = NewRecord();
    ViewCore view_;
    int32_t savedInk_ = 0;
};

TEST_F(InkPull, PointsAreConvertedWithScrollAndZoomAndCounted) {
    view_.geom = {100, -20, 2.0, 0.5};
    const double axis = 0.6;
    InkAppendPacket(record_.get(), 10, 30, &axis, false);
    InkAppendPacket(record_.get(), 50, 40, nullptr, false);
    const int before = InkStrokePoints();
    ASSERT_TRUE(InkPullPackets(&view_, 0));
    ASSERT_EQ(Trace.count, 2);
    EXPECT_FLOAT_EQ(TracePointAt(&Trace, 0).x, 55);  // (10 + 100) / 2
    EXPECT_FLOAT_EQ(TracePointAt(&Trace, 0).y, 20);  // (30 - 20) / 0.5
    EXPECT_FLOAT_EQ(TracePointAt(&Trace, 0).pressure, 0.3f);
    EXPECT_FLOAT_EQ(TracePointAt(&Trace, 1).x, 75);
    EXPECT_EQ(InkStrokePoints(), before + 2);
    // The last packet is the view's pen point, and ViewPenPressure converts it back.
    EXPECT_EQ(view_.penX, 50);
    EXPECT_EQ(view_.penPressure, 0.5f);
    TracePoint pen;
    ASSERT_TRUE(ViewPenPressure(&view_, &pen));
    EXPECT_FLOAT_EQ(pen.x, 75);
    EXPECT_FLOAT_EQ(pen.y, 40);
    EXPECT_FALSE(Rect16IsEmpty(&sketch_->updateRect));
    // Without a record nothing is pulled.
    view_.ink = nullptr;
    EXPECT_FALSE(InkPullPackets(&view_, 0));
    view_.penPressure = 0;
    EXPECT_FALSE(ViewPenPressure(&view_, &pen));
}

TEST_F(InkPull, AfterAScrollThePenPointJoinsOnlyACollectingTrace) {
    view_.geom = {100, -20, 2.0, 0.5};
    view_.penX = 50;
    view_.penY = 40;
    view_.penPressure = 0.5f;
    InkViewScrolled(&view_);  // no stroke under way
    EXPECT_EQ(Trace.count, 0);
    Trace.collecting = 1;
    InkViewScrolled(&view_);
    ASSERT_EQ(Trace.count, 1);
    EXPECT_FLOAT_EQ(TracePointAt(&Trace, 0).x, 75);  // (50 + 100) / 2
    EXPECT_FLOAT_EQ(TracePointAt(&Trace, 0).y, 40);  // (40 - 20) / 0.5
    view_.penPressure = 0;                           // no pen point yet
    InkViewScrolled(&view_);
    EXPECT_EQ(Trace.count, 1);
    InkViewScrolled(nullptr);
    EXPECT_EQ(Trace.count, 1);
}

TEST_F(InkPull, TheAutomaticSettingFollowsWhetherPacketsCarriedPressure) {
    const double axis = 0.6;
    struct Case {
        int markerInk;
        const double* axis;
        bool packets;
        int start, after;
    } cases[] = {
        {2, &axis, true, 0, 1},     // pressure seen: width follows it
        {2, nullptr, true, 1, 0},   // a pen without pressure
        {2, nullptr, false, 1, 1},  // a take without packets says nothing
        {1, nullptr, true, 1, 1},   // pen strokes: set at the start of the stroke only
        {0, &axis, true, 0, 0},
    };
    for (const Case& c : cases) {
        KernelPrefs.markerInk = c.markerInk;
        Trace.pressureMode = c.start;
        if (c.packets) InkAppendPacket(record_.get(), 1, 1, c.axis, false);
        InkPullPackets(&view_, 0);
        EXPECT_EQ(Trace.pressureMode, c.after) << c.markerInk;
    }
}

// The ink tool over a view on a fake window: a document's page, the view its primary view, the
// ink colour pure blue on white.
class InkStroke : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        savedPrefs_ = KernelPrefs;
        PrefSetDefaults(&KernelPrefs, 1);
        MetricsSetDefaults();
        StyleTablesSetScale(1.0);
        ASSERT_EQ(ImageStoreCreate(), 1);
        ASSERT_EQ(DocCreate(&doc_, nullptr), 0);
        ASSERT_EQ(DocAddNewSketch(kDocPages, doc_, &page_, nullptr, 0), 0);
        SketchSetCurrent(page_, nullptr);
        SketchActivateFront();
        page_->settings.colours[kColourBackground] = RGB(255, 255, 255);
        page_->settings.colours[PicColourCategory(nullptr)] = RGB(0, 0, 255);
        current_ = this;
        previousLookup_ = InkViewLookupInstall([](SketchRecord* s) {
            return s == current_->page_ && current_->attached_ ? &current_->view_ : nullptr;
        });
        view_.owner = this;
        ViewCoreAttach(&view_, host_.Window());
        DrawPortSetSketchColors(page_, &view_.port);
        ViewEnsureBackBuffer(&view_);
        attached_ = true;
        Trace = {};
        Rect16SetEmpty(&Trace.strokeRect);
        Rect16SetEmpty(&Trace.updateRect);
        ActivityWord = 0;
    }
    void TearDown() override {
        InkStrokeToolPhaseBody(1);
        ActivityWord = 0;
        InkViewLookupInstall(previousLookup_);
        if (attached_) ViewCoreDetach(&view_);
        SketchSetCurrent(nullptr, nullptr);
        DocFree(doc_);
        ImageStoreDestroy();
        KernelPrefs = savedPrefs_;
        Trace = {};
        DrawFixture::TearDown();
    }
    DrawLayer* Ink() { return &view_.layers[kLayerSlotInk]; }
    // The alpha of the ink layer's pixel at a sketch point (0 outside the layer).
    int Alpha(int x, int y) {
        DrawLayer* l = Ink();
        if (!l->bitmap || x < l->x || y < l->y || x >= l->x + l->width || y >= l->y + l->height)
            return 0;
        return l->bitmap->pixels[size_t(y - l->y) * l->bitmap->stride + size_t(x - l->x) * 4 + 3];
    }
    static void Points(std::initializer_list<TracePoint> points) {
        for (const TracePoint& p : points) TraceAddPoint(p);
    }
    int Pictures() {
        int n = 0;
        for (GObj* o = page_->firstObject; o; o = o->listNext) n += o->objClass == kPicClass;
        return n;
    }
    GObj* Picture() {
        for (GObj* o = page_->firstObject; o; o = o->listNext)
            if (o->objClass == kPicClass) return o;
        return nullptr;
    }
    int UndoRecords() {
        int n = 0;
        for (UndoRecord* r = page_->undoTop; r; r = UndoRecordPrevious(r)) ++n;
        return n;
    }
    // The pointer pressed at a device point, as the view's press does: the pen point at 0.5.
    void PenAt(int x, int y) {
        view_.penX = float(x);
        view_.penY = float(y);
        view_.penPressure = 0.5f;
    }
    // A mouse stroke through the marker's ink action: press at the first point, moves, release.
    void Stroke(std::initializer_list<Point16> points) {
        const Point16* p = points.begin();
        PenAt(p->x, p->y);
        MarkToolInkPhase(0, 0);
        for (++p; p != points.end(); ++p) InkViewMoveStep(&view_, *p, p->x, p->y);
        MarkToolInkPhase(1, 0);
    }

    static InkStroke* current_;
    plattest::FakeWindowHost host_{300, 200};
    ViewCore view_;
    bool attached_ = false;
    DocRecord* doc_ = nullptr;
    SketchRecord* page_ = nullptr;

  private:
    KernelPrefsRecord savedPrefs_{};
    InkViewLookup previousLookup_ = nullptr;
};
InkStroke* InkStroke::current_ = nullptr;

TEST_F(InkStroke, ATapIsADotOfTheWidthTimesThePressureTimesNineTwentieths) {
    struct Case {
        int widthIndex;
        float pressure;
        int in, out;  // pixels from the centre inked, and clear (pixel centres are whole numbers)
    } cases[] = {{1, 0.5f, 1, 3}, {1, 1.0f, 3, 5}, {0, 1.0f, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.widthIndex << " " << c.pressure);
        LayerClear(Ink());
        KernelPrefs.markerWidth = c.widthIndex;
        Points({{100, 100, c.pressure}});
        InkDrawPending(&view_, true);
        EXPECT_EQ(Alpha(100, 100), 255);
        const int in = c.in, out = c.out;
        for (auto [dx, dy] : {std::pair{in, 0}, {0, in}, {-in, 0}, {0, -in}})
            EXPECT_GT(Alpha(100 + dx, 100 + dy), 0) << dx << "," << dy;
        for (auto [dx, dy] : {std::pair{out, 0}, {0, out}, {-out, 0}, {0, -out}})
            EXPECT_EQ(Alpha(100 + dx, 100 + dy), 0) << dx << "," << dy;
        EXPECT_EQ(Trace.count, 0);
    }
}

TEST_F(InkStroke, APressureStrokeIsDiscsWhoseRadiusFollowsThePressure) {
    Trace.pressureMode = 1;
    KernelPrefs.markerWidth = 1;
    // From pressure 0.1 (radius 0.4) to 1.0 (radius 4) over 60 pixels.
    Points({{20, 50, 0.1f}, {80, 50, 1.0f}});
    InkDrawPending(&view_, true);
    EXPECT_GT(Alpha(21, 50), 0);
    EXPECT_EQ(Alpha(21, 52), 0);    // thin at the light end
    EXPECT_EQ(Alpha(76, 52), 255);  // r ~ 3.8 near the heavy end
    EXPECT_GT(Alpha(76, 47), 0);
    EXPECT_EQ(Alpha(76, 56), 0);
    EXPECT_EQ(Alpha(50, 54), 0);  // r ~ 2.2 half way
    EXPECT_EQ(Alpha(50, 51), 255);
    // Discs stop before the second point.
    EXPECT_EQ(Alpha(85, 50), 0);
}

TEST_F(InkStroke, ASmoothStrokeIsAPathHalfTheWidthWithRoundEnds) {
    Trace.pressureMode = 0;
    KernelPrefs.markerWidth = 1;  // a pen 4 pixels wide
    Points({{20, 50, 0.5f}, {60, 50, 0.5f}, {100, 50, 0.5f}});
    InkDrawPending(&view_, true);
    EXPECT_EQ(Alpha(60, 50), 255);
    EXPECT_EQ(Alpha(60, 51), 255);
    EXPECT_EQ(Alpha(60, 54), 0);
    EXPECT_EQ(Alpha(60, 46), 0);
    // Round ends reach beyond the end points, a flat end would not.
    EXPECT_GT(Alpha(18, 50), 0);
    EXPECT_GT(Alpha(101, 50), 0);
    EXPECT_EQ(Alpha(104, 50), 0);
}

TEST_F(InkStroke, PendingPointsJoinTheWholeStrokeAndTheLayersDirtyArea) {
    Trace.pressureMode = 1;
    Points({{20, 20, 0.5f}, {40, 30, 0.5f}});
    const Rect16 pending = Trace.updateRect;
    Rect16SetEmpty(&page_->updateRect);
    // Not final: drawn, and the last point stays as the start of the next segment.
    InkDrawPending(&view_, false);
    EXPECT_EQ(Trace.strokeRect.left, pending.left);
    EXPECT_EQ(Trace.strokeRect.bottom, pending.bottom);
    EXPECT_EQ(Ink()->dirtyX, pending.left);
    EXPECT_EQ(Ink()->dirtyY, pending.top);
    EXPECT_EQ(Ink()->dirtyWidth, pending.right - pending.left);
    EXPECT_TRUE(Rect16Contains(&page_->updateRect, &pending));
    ASSERT_EQ(Trace.count, 1);
    EXPECT_EQ(TracePointAt(&Trace, 0).x, 40);
    // One point alone waits for its segment; the next one extends the stroke.
    InkDrawPending(&view_, false);
    EXPECT_EQ(Trace.count, 1);
    Points({{60, 90, 0.5f}});
    InkDrawPending(&view_, false);
    EXPECT_GT(Trace.strokeRect.bottom, pending.bottom);
    EXPECT_GT(Alpha(50, 60), 0);
    // Smooth strokes wait for the end.
    Trace.pressureMode = 0;
    Points({{80, 90, 0.5f}});
    InkDrawPending(&view_, false);
    EXPECT_EQ(Trace.count, 2);
}

TEST_F(InkStroke, TheMarkersStrokeBecomesOnePictureAtItsCornerInOneUndoRecord) {
    const int records = UndoRecords();
    Stroke({{50, 60}, {70, 65}, {90, 80}, {120, 80}});
    EXPECT_TRUE(ActivityWord & kActivityInkStroke);
    EXPECT_EQ(InkStrokeOverlayStacked(), 1);
    EXPECT_EQ(Trace.collecting, 0);
    // Released: drawn into the ink layer, not yet a picture.
    EXPECT_GT(Alpha(70, 65), 0);
    EXPECT_EQ(Pictures(), 0);
    // A second stroke joins the same drawing.
    Stroke({{50, 120}, {120, 130}});
    const Rect16 box = Trace.strokeRect;
    EXPECT_GT(box.bottom, 130);
    ActivityEnd(kActivityInkStroke);
    ASSERT_EQ(Pictures(), 1);
    GObj* pic = Picture();
    EXPECT_EQ(pic->genus, GenusFromSerialOrDefault(kPixBufGenusDrawing));
    EXPECT_EQ(reinterpret_cast<PicObject*>(pic)->corners[0].x, box.left);
    EXPECT_EQ(reinterpret_cast<PicObject*>(pic)->corners[0].y, box.top);
    EXPECT_EQ(reinterpret_cast<PicObject*>(pic)->imageWidth, box.right - box.left);
    EXPECT_EQ(UndoRecords(), records + 1);
    // The layer is clear, the stroke is over and nothing is left behind.
    EXPECT_EQ(Alpha(70, 65), 0);
    EXPECT_LT(Ink()->dirtyWidth, 1);
    EXPECT_EQ(InkStrokeOverlayStacked(), 0);
    EXPECT_EQ(ActivityWord & kActivityInkStroke, 0u);
    EXPECT_TRUE(Rect16IsEmpty(&Trace.strokeRect));
    EXPECT_EQ(SketchCheckInvariants(), "");
    // Undo takes the picture away.
    EXPECT_EQ(UndoStep(1), 0);
    EXPECT_EQ(Pictures(), 0);
}

TEST_F(InkStroke, ATapLeavesADotAndAnEmptyStrokeNoPicture) {
    Stroke({{80, 80}});
    EXPECT_EQ(Alpha(80, 80), 255);
    ActivityEnd(kActivityInkStroke);
    EXPECT_EQ(Pictures(), 1);
    // Without a pen point nothing was drawn: no picture.
    view_.penPressure = 0;
    MarkToolInkPhase(0, 0);
    MarkToolInkPhase(1, 0);
    EXPECT_TRUE(Rect16IsEmpty(&Trace.strokeRect));
    ActivityEnd(kActivityInkStroke);
    EXPECT_EQ(Pictures(), 1);
    EXPECT_EQ(InkStrokeOverlayStacked(), 0);
}

TEST_F(InkStroke, EscapeAndAnotherToolEndTheStrokeWithItsPicture) {
    struct Case {
        const char* how;
        void (*end)();
    } cases[] = {
        {"Escape", [] { KeyNavDispatch(0, kKeyEscape); }},
        {"tool", [] { ToolActivate(kToolPoint); }},
    };
    for (const Case& c : cases) {
        const int before = Pictures();
        Stroke({{50, 60}, {90, 70}});
        c.end();
        EXPECT_EQ(Pictures(), before + 1) << c.how;
        EXPECT_EQ(ActivityWord & kActivityInkStroke, 0u) << c.how;
        EXPECT_EQ(InkStrokeOverlayStacked(), 0) << c.how;
    }
}

TEST_F(InkStroke, WithoutItsViewTheEndOnlyEmptiesTheStroke) {
    Stroke({{50, 60}, {90, 70}});
    // The document's view closes mid-stroke: its port and layers are gone.
    ViewCoreDetach(&view_);
    attached_ = false;
    ActivityEnd(kActivityInkStroke);
    EXPECT_EQ(Pictures(), 0);
    EXPECT_TRUE(Rect16IsEmpty(&Trace.strokeRect));
    EXPECT_EQ(Trace.count, 0);
    EXPECT_EQ(InkStrokeOverlayStacked(), 0);
    EXPECT_EQ(ActivityWord & kActivityInkStroke, 0u);
}

TEST_F(InkStroke, AFailedPictureLeavesTheStrokeOnScreenAndSaysSo) {
    Stroke({{50, 60}, {90, 70}});
    ShellServicesGuard shell(InstalledServices<ShellServices, ShellServicesInstall>());
    shell.record().UiErrorDialog =
        Recorder<"UiErrorDialog", decltype(ShellServices::UiErrorDialog)>::Call;
    ServiceLog().Clear();
    // The layer's bitmap cannot be copied: a box wider than any picture.
    Trace.strokeRect.right = 32767;
    Trace.strokeRect.left = -32768;
    ActivityEnd(kActivityInkStroke);
    EXPECT_EQ(Pictures(), 0);
    EXPECT_GT(Alpha(70, 65), 0);
    EXPECT_EQ(ServiceLog().Calls("UiErrorDialog").size(), 1u);
    EXPECT_EQ(InkStrokeOverlayStacked(), 0);
}

}  // namespace

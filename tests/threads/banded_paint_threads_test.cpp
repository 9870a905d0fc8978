// The banded paint's scenes on the real worker pool with four workers, painted again and again:
// every paint gives the bytes of the one-band paint, and ThreadSanitizer (in the threaded build)
// reports nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "draw/viewpaintroad.h"
#include "geometry/objclass.h"
#include "kernel/pool.h"
#include "tests/draw/banded_axes.h"
#include "tests/draw/banded_copies.h"
#include "tests/draw/banded_pictures.h"
#include "tests/draw/banded_scene.h"
#include "tests/draw/banded_text_scene.h"
#include "tests/draw/banded_traces.h"
#include "tests/support/calc_fixture.h"
#include "text/label.h"

namespace {

using bandedtest::After;
using bandedtest::Area;
using bandedtest::FirstDifference;
using bandedtest::kAreas;

constexpr int kWorkers = 4;
constexpr int kRepeats = 3;

// Each area painted by paint in four bands kRepeats times equals its one-band paint; banded:
// whether the scene paints in bands (else as one band).
void RepeatOnFourWorkers(const std::function<After(int, const Rect16&)>& paint, bool banded) {
    for (const Area& area : kAreas) {
        SCOPED_TRACE(area.name);
        const After one = paint(1, area.rect);
        for (int i = 0; i < kRepeats; ++i) {
            const After four = paint(kWorkers, area.rect);
            EXPECT_EQ(FirstDifference(four.bytes, one.bytes), "") << "repeat " << i;
            EXPECT_EQ(four.bandedRuns, banded && area.rect.bottom - area.rect.top > 1 ? 1u : 0u);
        }
    }
    if (banded) {
        EXPECT_EQ(PoolWorkerCount(), kWorkers);
    }
}

class BandedPaintThreads : public bandedtest::BandedPictureScene {
  protected:
    void SetUp() override {
        bandedtest::BandedPictureScene::SetUp();
        PoolStop();
        const PoolSettings four{kWorkers, kPoolParkTimeoutMs};
        ASSERT_EQ(PoolSetSettings(&four), 1);
    }
    void TearDown() override {
        PoolStop();
        PoolSetSettings(nullptr);
        bandedtest::BandedPictureScene::TearDown();
    }

    // Each area painted in 4 bands kRepeats times equals its one-band paint.
    void PaintRepeatedly(bool traces) {
        RepeatOnFourWorkers([this, traces](int b, const Rect16& r) { return Paint(b, r, traces); },
                            true);
    }
};

TEST_F(BandedPaintThreads, EveryRendererOnFourWorkers) {
    Scene();
    PaintRepeatedly(false);
}

TEST_F(BandedPaintThreads, FadedTracesAndLabelsOnFourWorkers) {
    Scene();
    ASSERT_NO_FATAL_FAILURE(TraceSixCircles());
    ASSERT_FALSE(HasFailure());
    for (int i = 0; i < 12; ++i) {
        GObj* p = Point({12.0 + 25 * i, 20.0 + 17.5 * i}, 1 + i % 3);
        ASSERT_NE(p, nullptr);
        LabelShow(p, 1, nullptr, 0);
    }
    PaintRepeatedly(true);
}
// Texts, measures, calculations, buttons and a table, some held back, selected, previewed or
// fading, their markup waiting for layout before each paint: the cull lays it out and four workers
// draw it at once, reading only; bytes as in one band.
TEST_F(BandedPaintThreads, TextHoldingObjectsOnFourWorkers) {
    const bandedtest::TextScene scene = bandedtest::BuildTextScene();
    ASSERT_FALSE(HasFailure());
    RepeatOnFourWorkers(
        [&](int b, const Rect16& r) { return bandedtest::PaintText(sketch, scene, b, r, true); },
        true);
}

// Pictures sharing images, drawn by several bands at once from the same pixels, over the
// renderers' scene.
TEST_F(BandedPaintThreads, PicturesOnFourWorkers) {
    Scene();
    PictureScene();
    PaintRepeatedly(false);
}

// Pictures whose pixels have just changed, drawn first by four bands at once: what their first draw
// makes is made before the bands run.
TEST_F(BandedPaintThreads, ChangedPicturesFirstDrawnByFourBands) {
    Scene();
    PictureScene();
    const ViewPaintBandSettings one{1, 1, 0}, four{kWorkers, 1, 0};
    ViewPaintSetBands(&one);
    std::vector<uint8_t> single;
    {
        HeadlessView view(sketch, bandedtest::kWidth, bandedtest::kHeight);
        view.PaintAll();
        single = bandedtest::Bytes(view.BackBuffer());
    }
    ViewPaintSetBands(&four);
    for (int i = 0; i < kRepeats; ++i) {
        TouchImages();
        HeadlessView view(sketch, bandedtest::kWidth, bandedtest::kHeight);
        const uint32_t banded = ViewPaintBandedRuns;
        view.PaintAll();
        EXPECT_EQ(ViewPaintBandedRuns - banded, 1u);
        EXPECT_EQ(FirstDifference(bandedtest::Bytes(view.BackBuffer()), single), "")
            << "repeat " << i;
    }
}

// A picture's mesh through the accelerated buffers on four workers: the bands take turns at them,
// each reading back into its own bytes.
TEST_F(BandedPaintThreads, MeshesThroughTheAcceleratedBuffersOnFourWorkers) {
    Scene();
    GObj* mesh = MeshScene();
    ASSERT_NE(mesh, nullptr);
    MeshAccelSet(&bandedtest::kTurnTakingAccel);
    RenderBackendMode = 2;
    bandedtest::TurnTakingAccel::overlaps = 0;
    bandedtest::TurnTakingAccel::frames = 0;
    const After one = Paint(1, kAreas[0].rect, false);
    for (int i = 0; i < kRepeats; ++i) {
        const After four = Paint(kWorkers, kAreas[0].rect, false);
        EXPECT_EQ(FirstDifference(four.bytes, one.bytes), "") << "repeat " << i;
        EXPECT_EQ(four.bandedRuns, 1u);
    }
    EXPECT_EQ(bandedtest::TurnTakingAccel::overlaps, 0);
    EXPECT_GT(bandedtest::TurnTakingAccel::frames, 2 * (kRepeats + 1));
}

}  // namespace

// ---- Loci, iteration copies, information balloons, ink and labels on four workers

namespace {

TEST_F(BandedPaintThreads, LociOfPointsSegmentsAndPolygonsOnFourWorkers) {
    ASSERT_FALSE(bandedtest::LociOfPointsSegmentsAndPolygons(sketch).empty());
    RepeatOnFourWorkers([this](int b, const Rect16& r) { return Paint(b, r, false); }, true);
}

// Copies of circles and arcs, loci and iterated images, in their looks: each band restores them
// into its own copy of the traced object, and the traced objects keep their bytes.
void RoundCopiesOnFourWorkers(const bandedtest::RoundCopies& scene,
                              const std::function<After(int, const Rect16&)>& paint) {
    ASSERT_EQ(scene.owners.size(), 5u);
    const std::vector<unsigned char> before = bandedtest::RoundBytes(scene.traced);
    RepeatOnFourWorkers(paint, true);
    EXPECT_EQ(bandedtest::RoundBytes(scene.traced), before);
}

TEST_F(BandedPaintThreads, LociOfCirclesAndArcsOnFourWorkers) {
    RoundCopiesOnFourWorkers(bandedtest::LociOfCirclesAndArcs(sketch),
                             [this](int b, const Rect16& r) { return Paint(b, r, false); });
}

TEST_F(BandedPaintThreads, IterationCopiesOfCirclesAndArcsOnFourWorkers) {
    const bandedtest::IterationGlobals globals;
    const bandedtest::RoundCopies scene = bandedtest::IterationCopiesOfCirclesAndArcs(sketch);
    for (GObj* owner : scene.owners) SelAddObject(owner);
    RoundCopiesOnFourWorkers(scene, [this](int b, const Rect16& r) { return Paint(b, r, false); });
}

// Each copy in its own colour (the images of objects coloured by a parameter).
TEST_F(BandedPaintThreads, IterationCopiesOfCirclesAndArcsInTheirOwnColoursOnFourWorkers) {
    const bandedtest::IterationGlobals globals;
    GObj* parameter = calctest::MakeParameter(0.25);
    ASSERT_NE(parameter, nullptr);
    RoundCopiesOnFourWorkers(bandedtest::IterationCopiesOfCirclesAndArcs(sketch, parameter),
                             [this](int b, const Rect16& r) { return Paint(b, r, false); });
}

TEST_F(BandedPaintThreads, IterationCopiesOnFourWorkers) {
    const bandedtest::IterationGlobals globals;
    ASSERT_GE(bandedtest::IterationCopies(sketch).size(), 3u);
    RepeatOnFourWorkers([this](int b, const Rect16& r) { return Paint(b, r, false); }, true);
}

TEST_F(BandedPaintThreads, InkOverFadedTracesOnFourWorkers) {
    Scene();
    ASSERT_NO_FATAL_FAILURE(TraceSixCircles());
    ASSERT_FALSE(HasFailure());
    bandedtest::InkView ink(sketch);
    ink.TracesAndStrokes(traced_);
    RepeatOnFourWorkers([&ink](int b, const Rect16& r) { return ink.Paint(b, r); }, true);
    ink.EndStrokes();
}

TEST_F(BandedPaintThreads, GradientBalloonsOnFourWorkers) {
    Scene();
    const std::vector<InfoBalloon*> balloons = bandedtest::Balloons();
    ASSERT_EQ(balloons.size(), 12u);
    balloons[1]->rc.opacity = 0.5f;
    RepeatOnFourWorkers([this](int b, const Rect16& r) { return Paint(b, r, false); }, true);
    bandedtest::FreeBalloons(balloons);
}

TEST_F(BandedPaintThreads, LabelsOfCurvesAreasAndLociOnFourWorkers) {
    Scene();
    const bandedtest::Driven d(170, 110, 80, 300, 30);
    ASSERT_NE(d.Locus(d.mid), nullptr);
    for (GObj* obj = sketch->firstObject; obj && obj != kNoLink; obj = obj->listNext) {
        const ObjClassRow& row = GObjClassRows[obj->objClass];
        if (obj->objClass != kClassPolygon && row.hasLabel && row.hasLabel(obj))
            LabelShow(obj, 1, nullptr, 0);
    }
    RepeatOnFourWorkers([this](int b, const Rect16& r) { return Paint(b, r, false); }, true);
}

// Axes with their tick labels in every look of the renderers' table, beside a grid and polar dots,
// and iterated images of a point, a segment and a triangle: every band reads the plans and records
// the cull made, the axes and images are left as the one-band paint leaves them.
TEST_F(BandedPaintThreads, AxesInEveryLookOnFourWorkers) {
    const bandedtest::AxesScene scene = bandedtest::BuildAxesScene();
    ASSERT_EQ(scene.axes.size(), 4u);
    for (bandedtest::AxisLook look : bandedtest::kAxisLooks) {
        SCOPED_TRACE(bandedtest::LookName(look));
        for (GObj* axis : scene.axes) bandedtest::GiveLook(axis, look);
        Paint(1, kAreas[0].rect, false);
        const auto state = bandedtest::AxesState(scene);
        RepeatOnFourWorkers([this](int b, const Rect16& r) { return Paint(b, r, false); }, true);
        EXPECT_TRUE(bandedtest::AxesState(scene) == state);
    }
}

TEST_F(BandedPaintThreads, IterationCopiesOfPointsSegmentsAndPolygonsOnFourWorkers) {
    const bandedtest::IterationGlobals globals;
    const std::vector<GObj*> images = bandedtest::IterationCopiesWithATriangle(sketch);
    ASSERT_GE(images.size(), 4u);
    for (GObj* image : bandedtest::ImagesOf(images, {kClassCircle})) image->hidden = 1;
    const std::vector<GObj*> drawn =
        bandedtest::ImagesOf(images, {kClassPoint, kClassStraight, kClassPolygon});
    ASSERT_EQ(drawn.size(), 3u);
    SelAddObject(drawn[1]);
    Paint(1, kAreas[0].rect, false);
    std::vector<std::vector<unsigned char>> state;
    for (GObj* image : drawn) state.push_back(bandedtest::ImageState(image));
    RepeatOnFourWorkers([this](int b, const Rect16& r) { return Paint(b, r, false); }, true);
    for (size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(bandedtest::ImageState(drawn[i]), state[i]);
}

}  // namespace

// ---- Passes that draw traces on four workers

namespace {

// Each trace case, each area painted in four bands kRepeats times: everything it leaves equals
// the one-band paint's.
void TraceCasesOnFourWorkers(
    const std::vector<bandedtest::TraceCase>& cases,
    const std::function<bandedtest::TraceAfter(const bandedtest::TraceScene&, int, const Rect16&)>&
        paint) {
    for (const bandedtest::TraceCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Area& area : kAreas) {
            const bandedtest::TraceAfter one = paint(c.scene, 1, area.rect);
            for (int i = 0; i < kRepeats; ++i) {
                SCOPED_TRACE("repeat " + std::to_string(i));
                bandedtest::ExpectSameTraces(paint(c.scene, kWorkers, area.rect), one, kWorkers,
                                             area);
            }
        }
    }
    EXPECT_EQ(PoolWorkerCount(), kWorkers);
}

// Moving traced objects in plane 1 and others, the traced area empty before or not, drawn into
// the layers around the bands while the workers compose them.
TEST_F(BandedPaintThreads, PassesThatDrawTracesOnFourWorkers) {
    Scene();
    const bandedtest::TracedObjects t = MakeTraced();
    ASSERT_FALSE(HasFailure());
    // Labelled, so that bands draw text beside the traced objects.
    LabelShow(t.point, 1, nullptr, 0);
    LabelShow(t.circle, 1, nullptr, 0);
    TraceCasesOnFourWorkers(bandedtest::TraceCases(t),
                            [this](const bandedtest::TraceScene& s, int b, const Rect16& r) {
                                return bandedtest::PaintTraces(sketch, s, b, r);
                            });
}

TEST_F(BandedPaintThreads, PassesThatDrawTracesUnderInkOnFourWorkers) {
    Scene();
    const bandedtest::TracedObjects t = MakeTraced();
    ASSERT_FALSE(HasFailure());
    bandedtest::InkView ink(sketch);
    ink.TracesAndStrokes({t.circle3});
    TraceCasesOnFourWorkers(bandedtest::InkTraceCases(t),
                            [this, &ink](const bandedtest::TraceScene& s, int b, const Rect16& r) {
                                return bandedtest::PaintTracesWithInk(&ink, sketch, s, b, r);
                            });
    ink.EndStrokes();
}

}  // namespace

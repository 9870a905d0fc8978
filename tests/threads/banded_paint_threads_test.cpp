// The banded paint's scenes on the real worker pool with four workers, painted again and again:
// every paint gives the bytes of the one-band paint, and ThreadSanitizer (in the threaded build)
// reports nothing.
#include <gtest/gtest.h>

#include "draw/viewpaint.h"
#include "kernel/pool.h"
#include "tests/draw/banded_scene.h"
#include "tests/draw/banded_text_scene.h"
#include "text/label.h"

namespace {

using bandedtest::After;
using bandedtest::Area;
using bandedtest::FirstDifference;
using bandedtest::kAreas;

constexpr int kWorkers = 4;
constexpr int kRepeats = 3;

class BandedPaintThreads : public bandedtest::BandedScene {
  protected:
    void SetUp() override {
        bandedtest::BandedScene::SetUp();
        PoolStop();
        const PoolSettings four{kWorkers, kPoolParkTimeoutMs};
        ASSERT_EQ(PoolSetSettings(&four), 1);
    }
    void TearDown() override {
        PoolStop();
        PoolSetSettings(nullptr);
        bandedtest::BandedScene::TearDown();
    }

    // Each area painted in 4 bands kRepeats times equals its one-band paint.
    void PaintRepeatedly(bool traces) {
        for (const Area& area : kAreas) {
            SCOPED_TRACE(area.name);
            const After one = Paint(1, area.rect, traces);
            for (int i = 0; i < kRepeats; ++i) {
                const After four = Paint(kWorkers, area.rect, traces);
                EXPECT_EQ(FirstDifference(four.bytes, one.bytes), "") << "repeat " << i;
                EXPECT_EQ(four.bandedRuns, area.rect.bottom - area.rect.top > 1 ? 1u : 0u);
            }
        }
        EXPECT_EQ(PoolWorkerCount(), kWorkers);
    }
};

TEST_F(BandedPaintThreads, EveryRendererOnFourWorkers) {
    Scene();
    PaintRepeatedly(false);
}

TEST_F(BandedPaintThreads, FadedTracesAndLabelsOnFourWorkers) {
    Scene();
    for (int i = 0; i < 6; ++i) {
        const double cx = 40.0 + 45 * i, cy = 100.5 + 9 * i;
        GObj* c = Bound(Circle({cx, cy}, 30, 2), cx - 30, cy - 30, cx + 30, cy + 30);
        ASSERT_NE(c, nullptr);
        c->traced = 1;
        traced_.push_back(c);
    }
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
    for (const Area& area : kAreas) {
        SCOPED_TRACE(area.name);
        const After one = bandedtest::PaintText(sketch, scene, 1, area.rect, true);
        for (int i = 0; i < kRepeats; ++i) {
            const After four = bandedtest::PaintText(sketch, scene, kWorkers, area.rect, true);
            EXPECT_EQ(FirstDifference(four.bytes, one.bytes), "") << "repeat " << i;
            EXPECT_EQ(four.bandedRuns, area.rect.bottom - area.rect.top > 1 ? 1u : 0u);
        }
    }
    EXPECT_EQ(PoolWorkerCount(), kWorkers);
}

}  // namespace

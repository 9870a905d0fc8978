// Function plots sampled on the worker pool: the part count follows the sample count, and the
// samples, link flags and bounds are bitwise the same whatever the pool grants.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "calc/plot.h"
#include "calc/sampled.h"
#include "kernel/pool.h"
#include "kernel/recompute.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/thread_fake.h"

using plottest::AsCurve;

namespace {

// Recomputes one plot at several pool sizes and compares the outcomes byte for byte. computeAt
// spoils the plot's old output, recomputes it and copies the samples, bounds, defined flag and end
// marks into this snapshot, and identical compares two snapshots. The copy is needed because the
// same plot is reused, so each recompute overwrites the samples of the one before.
struct Computed {
    std::vector<PlotSample> samples;
    Rect16 bounds;
    int32_t defined;
    int32_t marks[2];
};

// Computes the plot at a pool size; processors 0 stands for a pool that grants nothing.
Computed computeAt(GObj* plot, int processors) {
    Computed r = {};
    {
        // Zero still asks for four processors, so the lack of workers comes from the failing mutex
        // and not from a small pool setting.
        PoolSettingsGuard pool({processors > 0 ? processors : 4, kPoolParkTimeoutMs});
        ThreadCallsFake threads;
        if (processors == 0) threads.FailMutexFrom(0);  // the pool cannot start
        SampledCurve* c = AsCurve(plot);
        // Without this fill, a recompute that skipped some samples would leave the previous run's
        // values there and still compare equal.
        std::memset(c->samples, 0x5a, size_t(c->domain.sampleCount) * c->sampleSize);
        plot->bounds = {0, 0, 0, 0};
        GObjRecompute(plot, nullptr, 0);
        for (int i = 0; i < c->domain.sampleCount; i++)
            r.samples.push_back(*SampledCurveSample(c, i));
        r.bounds = plot->bounds;
        r.defined = plot->defined;
        std::memcpy(r.marks, c->endMark, sizeof r.marks);
        PoolStop();  // the workers end while the fake that made them is installed
    }
    return r;
}

// Comparing bytes lets a NaN sample match the same NaN, and tells 0.0 from -0.0. The sizes are
// checked first because the memcmp length comes from a alone.
bool identical(const Computed& a, const Computed& b) {
    return a.samples.size() == b.samples.size() &&
           std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(PlotSample)) ==
               0 &&
           std::memcmp(&a.bounds, &b.bounds, sizeof a.bounds) == 0 && a.defined == b.defined &&
           std::memcmp(a.marks, b.marks, sizeof a.marks) == 0;
}

GObj* function(const char* notation, int form = 0) {
    GObj* f = calctest::MakeFunction(notation, {}, form);
    EXPECT_NE(f, nullptr);
    // EXPECT_NE records a null without leaving the function, so the write needs its own guard.
    if (f) f->defined = 1;
    return f;
}

}  // namespace

TEST(PlotPoolSplit, PartsRequestedPerThousandTwentyFourSamples) {
    EXPECT_EQ(PlotPartsRequested(20), 1);
    EXPECT_EQ(PlotPartsRequested(1023), 1);
    // The expected counts are samples / 1024 rounded down, plus one: 250000 gives 244 + 1.
    EXPECT_EQ(PlotPartsRequested(1024), 2);
    EXPECT_EQ(PlotPartsRequested(250000), 245);
}

TEST(PlotPoolSplit, SameSamplesWhateverThePoolGrants) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* cs = plottest::MakeSystem(400, 300, 50, 40);
    // The sample counts sit on both sides of the split: 1023 asks for one part, 2049 for three and
    // 5000 for five.
    struct Case {
        const char* name;
        std::function<GObj*()> make;
    } cases[] = {
        {"tan, 5000", [&] { return plottest::MakePlot({function("tg(x)")}, cs, -10, 10, 5000); }},
        {"1/x, 1023", [&] { return plottest::MakePlot({function("1/x")}, cs, -10, 10, 1023); }},
        {"r = 1 + cos, 3001",
         [&] { return plottest::MakePlot({function("1+cos(x)", 2)}, cs, 0, 20, 3001); }},
        {"theta = f(r), 2500",
         [&] { return plottest::MakePlot({function("x*x", 3)}, cs, 0, 3, 2500); }},
        {"x(t), y(t), 4100",
         [&] {
             return plottest::MakePlot({function("3*cos(x)"), function("sin(2*x)")}, cs, 0, 7,
                                       4100);
         }},
        {"r(t), theta(t), 2049",
         [&] {
             return plottest::MakePlot({function("2"), function("x")}, cs, 0, 6.3, 2049, true);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GObj* plot = k.make();
        ASSERT_NE(plot, nullptr);
        const Computed one = computeAt(plot, 1);
        // Stops here if the baseline is undefined, since undefined results could agree without
        // showing anything about the samples.
        ASSERT_TRUE(one.defined);
        for (int processors : {2, 3, 8, 0})
            EXPECT_TRUE(identical(computeAt(plot, processors), one)) << processors;
    }
}

TEST(PlotPoolSplit, AQuarterMillionSamplesOnEightWorkers) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* cs = plottest::MakeSystem(400, 300, 5, 40);
    GObj* plot = plottest::MakePlot({function("sin(x)*x")}, cs, -50, 50, 250000);
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(AsCurve(plot)->domain.sampleCount, 250000);
    // The eight-processor run comes first and is kept as a snapshot, then the single-processor run
    // refills the same plot.
    const Computed eight = computeAt(plot, 8);
    ASSERT_TRUE(eight.defined);
    EXPECT_TRUE(identical(computeAt(plot, 1), eight));
}

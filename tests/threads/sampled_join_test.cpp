// The joining pass of sampled curves at several worker-pool sizes: link flags, refined
// boundaries, end marks and bounds, identical whatever the number of parts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "calc/sampled.h"
#include "draw/render.h"
#include "kernel/numconv.h"
#include "kernel/pool.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/plot_fixture.h"

using plottest::AsCurve;

namespace {

struct Joined {
    std::vector<PlotSample> samples;
    Rect16 bounds;
    int32_t marks[2];
    double directions[2][2];
};

// Fills the plot's samples afresh and joins them with the pool at the given size.
Joined joinAt(GObj* plot, int processors, const std::function<void(SampledCurve*)>& prepare) {
    PoolStop();
    const PoolSettings settings = {processors, kPoolParkTimeoutMs};
    EXPECT_EQ(PoolSetSettings(&settings), 1);
    plottest::FillSamples(plot);
    SampledCurve* c = AsCurve(plot);
    if (prepare) prepare(c);
    Joined j = {};
    j.bounds = {1, 1, 0, 0};
    SampledCurveConnectSamples(plot, &j.bounds);
    for (int i = 0; i < c->domain.sampleCount; i++) j.samples.push_back(*SampledCurveSample(c, i));
    std::memcpy(j.marks, c->endMark, sizeof j.marks);
    std::memcpy(j.directions, c->endDirection, sizeof j.directions);
    PoolStop();
    PoolSetSettings(nullptr);
    return j;
}

bool identical(const Joined& a, const Joined& b) {
    return a.samples.size() == b.samples.size() &&
           std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(PlotSample)) ==
               0 &&
           std::memcmp(&a.bounds, &b.bounds, sizeof a.bounds) == 0 &&
           std::memcmp(a.marks, b.marks, sizeof a.marks) == 0 &&
           std::memcmp(a.directions, b.directions, sizeof a.directions) == 0;
}

bool contains(const Rect16& r, double x, double y) {
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

}  // namespace

TEST(SampledCurveJoin, SameResultAtEveryPoolSize) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* cs = plottest::MakeSystem(400, 300, 50, 40);
    auto closed = [](SampledCurve* c) { c->domain.domainKind = kCurveDomainClosed; };
    auto bounded = [](SampledCurve* c) { c->domain.domainKind = kCurveDomainBounded; };
    struct Case {
        const char* notation;
        double minimum, maximum;
        int count;
        int form;
        std::function<void(SampledCurve*)> prepare;
        std::function<void(SampledCurve*, const Joined&)> check;
    };
    const int arrow = int(std::ceil(LineStyleOf(0).arrowSize));
    const Case cases[] = {
        // 1/x: undefined at 0, nothing joined across, both sides refined towards 0.
        {"1/x", -10, 10, 2001, 0, nullptr,
         [&](SampledCurve*, const Joined& j) {
             ASSERT_EQ(j.samples[1000].link, kLinkUndefined);
             EXPECT_EQ(j.samples[1001].link, kLinkPieceStart);
             for (int i : {999, 1001}) {
                 const PlotSample& s = j.samples[size_t(i)];
                 EXPECT_LT(std::fabs(s.t), 0.01) << i;
                 EXPECT_NEAR(s.x, 400 + 50 * s.t, 1e-9 * std::fabs(s.x));
                 EXPECT_NEAR(s.y, 300 - 40 / s.t, 1e-9 * std::fabs(s.y));
             }
             // Arrowheads at both ends, pointing away from the curve, inside the bounds.
             EXPECT_EQ(j.marks[0], kEndMarkDart);
             EXPECT_EQ(j.marks[1], kEndMarkDart);
             EXPECT_LT(j.directions[0][0], -0.99);
             EXPECT_GT(j.directions[1][0], 0.99);
             for (const PlotSample* s : {&j.samples.front(), &j.samples.back()}) {
                 const double px = std::floor(s->x + 0.5), py = std::floor(s->y + 0.5);
                 EXPECT_TRUE(contains(j.bounds, px - arrow, py - arrow));
                 EXPECT_TRUE(contains(j.bounds, px + arrow, py + arrow));
             }
         }},
        // tan: never joined across an asymptote.
        {"tg(x)", -10, 10, 2000, 0, nullptr,
         [](SampledCurve*, const Joined& j) {
             int joined = 0;
             for (size_t i = 1; i < j.samples.size(); i++) {
                 if (j.samples[i].link < kLinkJoined) continue;
                 joined++;
                 const double a = j.samples[i - 1].t, b = j.samples[i].t;
                 const double k = std::ceil((a - kNumPi / 2) / kNumPi);
                 EXPECT_GT(kNumPi / 2 + k * kNumPi, b) << "joined across at " << a;
             }
             EXPECT_GT(joined, 1000);
         }},
        // A straight plot: the inner samples repeat the same step.
        {"x/2", -4, 4, 41, 0, nullptr,
         [](SampledCurve*, const Joined& j) {
             EXPECT_EQ(j.samples.front().link, kLinkPieceStart);
             for (size_t i = 1; i + 1 < j.samples.size(); i++)
                 EXPECT_EQ(j.samples[i].link, kLinkStraight) << i;
             EXPECT_EQ(j.samples.back().link, kLinkJoined);
         }},
        // A closed curve joins its last sample to its first; no end marks.
        {"2", 0, 2 * kNumPi, 64, 2, closed,
         [](SampledCurve*, const Joined& j) {
             EXPECT_GE(j.samples.front().link, kLinkJoined);
             EXPECT_EQ(j.marks[0], kEndMarkNone);
             EXPECT_EQ(j.marks[1], kEndMarkNone);
         }},
        // sqrt from -1: the first defined sample is refined onto the curve's start at 0.
        {"sqrt(x)", -1, 1, 20, 0, nullptr,
         [](SampledCurve*, const Joined& j) {
             size_t first = 0;
             while (first < j.samples.size() && !j.samples[first].link) first++;
             ASSERT_LT(first, j.samples.size());
             EXPECT_NEAR(j.samples[first].x, 400, 0.01);
             EXPECT_NEAR(j.samples[first].y, 300, 0.01);
             EXPECT_EQ(j.marks[0], kEndMarkNone);  // undefined end
         }},
        // A bounded domain: a defined end gets the square, an undefined one nothing.
        {"sqrt(x)", -1, 1, 20, 0, bounded,
         [](SampledCurve*, const Joined& j) {
             EXPECT_EQ(j.marks[0], kEndMarkNone);
             EXPECT_EQ(j.marks[1], kEndMarkSquare);
         }},
        // The end tangent fails at the start (nothing left of 0): no arrowhead there.
        {"sqrt(x)", 0, 1, 20, 0, nullptr,
         [](SampledCurve*, const Joined& j) {
             EXPECT_EQ(j.marks[0], kEndMarkNone);
             EXPECT_EQ(j.marks[1], kEndMarkDart);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.notation);
        GObj* plot = plottest::MakePlot({calctest::MakeFunction(k.notation, {})}, cs, k.minimum,
                                        k.maximum, k.count);
        ASSERT_NE(plot, nullptr);
        AsCurve(plot)->domain.form = k.form;
        const Joined one = joinAt(plot, 1, k.prepare);
        for (int processors : {2, 3, 8})
            EXPECT_TRUE(identical(joinAt(plot, processors, k.prepare), one)) << processors;
        k.check(AsCurve(plot), one);
    }
}

// The fade animation on a hand-driven clock: each mode's levels, direction and duration; late
// frames skipping levels; the fast form; what is restored; an object destroyed during the fade.
#include "tools/fade.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/shellsvc.h"
#include "draw/render.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"

using geomtest::FreePoint;

namespace {

// Every view refresh of the fade: the level then and the clock's milliseconds since the start.
struct Frame {
    int level;
    int64_t ms;
};
std::vector<Frame> frames;
FakeClock* fadeClock = nullptr;
int64_t startTicks = 0;
std::function<void()> onFrame;

void recordFrame(CDVNAppDoc*, int) {
    frames.push_back({RenderFadeLevel, int64_t(fadeClock->ticks) - startTicks});
    if (onFrame) onFrame();
}

ShellServices FrameShell() {
    ShellServices s = *ShellServicesDefault();
    s.AppDocUpdateViews = recordFrame;
    return s;
}

class FadeAnimation : public ::testing::Test {
  protected:
    void SetUp() override {
        fadeClock = &clock_;
        startTicks = clock_.ticks;
        frames.clear();
        onFrame = nullptr;
        a_ = FreePoint(10, 10);
        b_ = FreePoint(40, 10);
        c_ = FreePoint(70, 10);
        a_->chainNext = b_;
        b_->chainNext = c_;
        c_->chainNext = nullptr;
    }
    void TearDown() override {
        onFrame = nullptr;
        fadeClock = nullptr;
    }
    // The levels of the fade's frames (the closing refresh, at the restored level, left out).
    std::vector<int> Levels() const {
        std::vector<int> out;
        for (size_t i = 0; i + 1 < frames.size(); ++i) out.push_back(frames[i].level);
        return out;
    }
    int64_t EndMs() const { return frames.empty() ? 0 : frames.back().ms; }

    FakeClock clock_;
    ShellServicesGuard shell_{FrameShell()};
    ScopedSketch sketch_;
    GObj* a_ = nullptr;
    GObj* b_ = nullptr;
    GObj* c_ = nullptr;
};

std::vector<int> Range(int from, int to) {
    std::vector<int> out;
    for (int v = from; from <= to ? v <= to : v >= to; v += from <= to ? 1 : -1) out.push_back(v);
    return out;
}

}  // namespace

TEST_F(FadeAnimation, EachModeStepsItsLevelsOverItsDuration) {
    struct Case {
        int mode;
        std::vector<int> levels;
        int64_t ms;
    };
    const Case cases[] = {
        {kFadeOut, Range(1, 20), 500},
        {kFadeOutFromHalf, Range(10, 20), 275},
        {kFadeIn, Range(20, 1), 500},
        {kFadeOutSlow, Range(1, 20), 1000},
    };
    for (const Case& c : cases) {
        frames.clear();
        startTicks = clock_.ticks;
        EXPECT_EQ(ObjFadeRun(a_, c.mode, 0), a_);
        EXPECT_EQ(Levels(), c.levels) << "mode " << c.mode;
        EXPECT_EQ(EndMs(), c.ms) << "mode " << c.mode;
    }
    // An unknown mode does nothing.
    frames.clear();
    EXPECT_EQ(ObjFadeRun(a_, 2, 0), a_);
    EXPECT_TRUE(frames.empty());
}

TEST_F(FadeAnimation, FastHalvesTheStepTime) {
    EXPECT_EQ(ObjFadeRun(a_, kFadeOut, 1), a_);
    EXPECT_EQ(Levels(), Range(1, 20));
    EXPECT_EQ(EndMs(), 20 * 12);
}

// Frames that take longer than a step skip levels, so the fade still ends near its duration.
TEST_F(FadeAnimation, SlowFramesSkipLevels) {
    onFrame = [] { fadeClock->AdvanceMs(60); };
    ObjFadeRun(a_, kFadeOut, 0);
    const std::vector<int> levels = Levels();
    EXPECT_EQ(levels, (std::vector<int>{1, 3, 6, 10, 15}));
    EXPECT_LE(EndMs(), 500 + 60);
    // A frame early again shrinks the step back towards one level.
    frames.clear();
    int n = 0;
    onFrame = [&n] {
        if (++n <= 3) fadeClock->AdvanceMs(60);
    };
    ObjFadeRun(a_, kFadeOut, 0);
    EXPECT_EQ(Levels(), (std::vector<int>{1, 3, 6, 10, 13, 15, 16, 17, 18, 19, 20}));
}

TEST_F(FadeAnimation, TheChainFlagsAndLevelAreRestored) {
    RenderFadeLevel = 0;
    bool flaggedDuring = true;
    onFrame = [&] {
        if (!RenderFadeLevel) return;  // the closing refresh
        // Something run meanwhile reuses the chain words.
        a_->chainNext = nullptr;
        c_->chainNext = a_;
        if (!(b_->flags & kRenderFlagFading)) flaggedDuring = false;
    };
    EXPECT_EQ(ObjFadeRun(a_, kFadeIn, 0), a_);
    EXPECT_TRUE(flaggedDuring);
    EXPECT_EQ(a_->chainNext, b_);
    EXPECT_EQ(b_->chainNext, c_);
    EXPECT_EQ(c_->chainNext, nullptr);
    for (GObj* o : {a_, b_, c_}) EXPECT_FALSE(o->flags & kRenderFlagFading);
    EXPECT_EQ(RenderFadeLevel, 0);
}

TEST_F(FadeAnimation, AnObjectDestroyedDuringTheFadeIsLeftOut) {
    int n = 0;
    onFrame = [&] {
        if (++n == 3) GObjDestroy(a_, 1, 1);
    };
    GObj* live = ObjFadeRun(a_, kFadeOut, 0);
    EXPECT_EQ(live, b_);
    EXPECT_EQ(b_->chainNext, c_);
    EXPECT_EQ(c_->chainNext, nullptr);
    EXPECT_EQ(Levels(), Range(1, 20));
}

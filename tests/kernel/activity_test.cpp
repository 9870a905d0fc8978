// The activity tick on the injected clock: arming, late ticks and the busy flag, the interval
// with the background back-off, what keeps a tick alive, the fade countdown, the view refresh,
// the current sketch around a tick, stopping a sketch's activity and the idle-poll back-off.
#include <gtest/gtest.h>

#include <vector>

#include "draw/viewpaint.h"
#include "kernel/doc.h"
#include "kernel/idletask.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

namespace {

// Arbitrary addresses with no objects behind them. They serve only as identities that the recorded
// services receive and the tests compare, so nothing may dereference them.
CDVNAppDoc* const kShellDoc = reinterpret_cast<CDVNAppDoc*>(0x5000);
CDVNView* const kView = reinterpret_cast<CDVNView*>(0x6000);
GObj* const kButtons = reinterpret_cast<GObj*>(0x7000);
MfsEditor* const kEditor = reinterpret_cast<MfsEditor*>(0x8000);
InfoBalloon* const kBalloon = reinterpret_cast<InfoBalloon*>(0x9000);

// Each test gets a fresh document with two sketches, `sketch` being current and front and `other`
// being the alternative. The service guards are members, so they outlive TearDown and the calls
// made while the document is freed still reach the recording services.
class ActivityTick : public ::testing::Test {
  protected:
    void SetUp() override {
        ServiceLog().Clear();
        // Preferences and tracking state are process-wide; they are kept here and put back in
        // TearDown so that one test's changes do not reach the next.
        savedPrefs_ = KernelPrefs;
        savedTrack_ = ToolTrack;
        SketchIdleBackOff = 0;
        SketchIdleBusy = 0;
        ASSERT_EQ(DocCreate(&doc, kShellDoc), 0);
        ASSERT_EQ(DocAddNewSketch(kDocPages, doc, &sketch, nullptr, 0), 0);
        ASSERT_EQ(DocAddNewSketch(kDocPages, doc, &other, nullptr, 0), 0);
        // SketchActivateFront takes no argument and works on the current sketch, so the sketch has
        // to be made current first.
        SketchSetCurrent(sketch, nullptr);
        SketchActivateFront();
        // An empty update rectangle means no tick refreshes the views unless a test asks for it.
        // The log is cleared last so that calls made during creation are not counted.
        Rect16SetEmpty(&sketch->updateRect);
        ServiceLog().Clear();
    }
    void TearDown() override {
        // The links set by the tests hold made-up addresses, so they are cleared before DocFree
        // can come across them. The current sketch is dropped first as well, or it would point at
        // freed memory.
        sketch->textEditor = nullptr;
        sketch->buttons = nullptr;
        sketch->balloons = nullptr;
        sketch->view = nullptr;
        SketchSetCurrent(nullptr, nullptr);
        DocFree(doc);
        KernelPrefs = savedPrefs_;
        ToolTrack = savedTrack_;
        SketchIdleBackOff = 0;
        SketchIdleBusy = 0;
    }

    // The task is embedded in the sketch, so its address is enough for a tick to find which sketch
    // it belongs to, even while another one is current.
    IdleTask* Task() { return &sketch->activity.task; }
    // One tick through the task, as the idle pass runs it.
    int Tick() { return SketchActivityTick(Task(), 0); }
    // Counts calls since the log was last cleared, so clear it before the step being measured.
    int Count(const char* name) { return int(ServiceLog().Calls(name).size()); }

    FakeClock clock;
    TextServicesGuard text_{RecordingTextServices()};
    ToolServicesGuard tools_{RecordingToolServices()};
    ShellServicesGuard shell_{RecordingShellServices()};
    DocRecord* doc = nullptr;
    SketchRecord* sketch = nullptr;
    SketchRecord* other = nullptr;
    KernelPrefsRecord savedPrefs_{};
    ToolTrackRecord savedTrack_{};
};

TEST_F(ActivityTick, StartArmsOnceDueAtOnceAtTheHead) {
    // This task lives on the stack and must leave the list before the test returns; it is removed
    // further down.
    IdleTask earlier{};
    IdleTaskInstallTimed(
        &earlier, [](IdleTask*, int) { return 1; }, 50, 50);
    // Taken before the start and with the clock standing still, so it must equal the late stamp
    // exactly: 100 ms from now.
    ClockStamp late;
    ClockDeadline(&late, 100);
    SketchStartActivityTick(sketch);
    EXPECT_EQ(IdleTaskListHead(), Task());
    EXPECT_EQ(Task()->installed, 1);
    EXPECT_EQ(Task()->priority, 0);
    EXPECT_EQ(Task()->interval, 33);
    // A zero deadline makes the task due whatever the clock reads, so the first tick does not wait
    // out the 33 ms interval.
    EXPECT_EQ(Task()->deadline, 0);
    EXPECT_EQ(Task()->callback, SketchActivityTick);
    EXPECT_EQ(sketch->activity.lateStamp, late);
    // Armed: a second start changes nothing.
    clock.AdvanceMs(20);
    IdleTaskInstallTimed(
        &earlier, [](IdleTask*, int) { return 1; }, 50, 50);
    SketchStartActivityTick(sketch);
    EXPECT_EQ(IdleTaskListHead(), &earlier);
    EXPECT_EQ(sketch->activity.lateStamp, late);
    // A null sketch is accepted and ignored.
    SketchStartActivityTick(nullptr);
    IdleTaskRemove(&earlier);
    // Due at once: the first idle pass runs it.
    ServiceLog().Script("MotionTick", int64_t(1));
    IdleTaskRunDue();
    EXPECT_EQ(sketch->activity.tickCount, 1u);
}

TEST_F(ActivityTick, LateTicksAndTheInterval) {
    ServiceLog().Script("MotionTick", int64_t(1));
    // `busy` is the flag expected after the tick, which is set when the late stamp has been
    // reached. `deadlineMs` is the next deadline counted from the moment of the tick.
    struct Case {
        const char* name;
        int advanceMs;
        bool front, throttle;
        int backOff;
        int busy;
        int deadlineMs;
    };
    // The back-off is added only when the sketch is not in front, the preference is on and the
    // back-off is nonzero: 33 + 90 = 123 ms. The first row has the same preference and back-off
    // but is in front, so it stays at 33.
    const Case cases[] = {
        {"on time", 33, true, true, 90, 0, 33},
        {"just in time", 100, true, false, 0, 1, 33},  // the stamp is reached: late
        {"late", 101, true, false, 0, 1, 33},
        {"background, throttled", 33, false, true, 90, 0, 123},
        {"background, not throttled", 33, false, false, 90, 0, 33},
        {"background, no back-off", 33, false, true, 0, 0, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The front sketch is chosen through the current one. Afterwards `other` is made current
        // in each row, so the tick has to switch to its own sketch and back.
        SketchSetCurrent(c.front ? sketch : other, nullptr);
        SketchActivateFront();
        SketchSetCurrent(other, nullptr);
        KernelPrefs.slowBackgroundTick = c.throttle;
        SketchIdleBackOff = c.backOff;
        SketchIdleBusy = 0;
        // Starting an armed task changes nothing, so it is removed first to get a fresh late stamp
        // for this row.
        IdleTaskRemove(Task());
        SketchStartActivityTick(sketch);
        clock.AdvanceMs(c.advanceMs);
        EXPECT_EQ(Tick(), 1);
        EXPECT_EQ(SketchIdleBusy, c.busy);
        // The back-off goes into the deadline only; the stored interval stays 33.
        EXPECT_EQ(Task()->interval, 33);
        ClockStamp due, late;
        ClockDeadline(&due, c.deadlineMs);
        ClockDeadline(&late, 100);
        EXPECT_EQ(Task()->deadline, due);
        // The tick also renews the late stamp, again 100 ms ahead, so lateness is measured from
        // one tick to the next.
        EXPECT_EQ(sketch->activity.lateStamp, late);
        EXPECT_EQ(CurrentSketch, other);
    }
}

TEST_F(ActivityTick, WhatKeepsATickAlive) {
    struct Case {
        const char* name;
        void (*setUp)(SketchRecord* s);
        // The value the tick returns, and also the installed flag afterwards: a tick with nothing
        // left to do takes its own task off the list.
        int result;
        const char* called;  // a service the tick must call, or null
    };
    const Case cases[] = {
        {"quiet", [](SketchRecord*) {}, 0, "MotionTick"},
        {"motions", [](SketchRecord*) { ServiceLog().Script("MotionTick", int64_t(1)); }, 1,
         nullptr},
        {"fading",
         [](SketchRecord* s) {
             s->settings.traceFading = 5;
             s->tracedArea = {0, 0, 10, 10};
         },
         1, nullptr},
        {"traces that do not fade",
         [](SketchRecord* s) {
             s->settings.traceFading = 0;
             s->tracedArea = {0, 0, 10, 10};
         },
         0, nullptr},
        {"fading without traces", [](SketchRecord* s) { s->settings.traceFading = 5; }, 0, nullptr},
        {"editor", [](SketchRecord* s) { s->textEditor = kEditor; }, 1, "MfsEditorBlink"},
        {"buttons", [](SketchRecord* s) { s->buttons = kButtons; }, 1, "BtnPollRunning"},
        {"balloons busy",
         [](SketchRecord* s) {
             s->balloons = kBalloon;
             ServiceLog().Script("BalloonTimerTick", int64_t(1));
         },
         1, "BalloonTimerTick"},
        {"balloons idle", [](SketchRecord* s) { s->balloons = kBalloon; }, 0, "BalloonTimerTick"},
        {"drop hover over a target",
         [](SketchRecord*) {
             ToolTrack.state = kTrackDropHover;
             ServiceLog().Script("TrackDropHoverRefresh", int64_t(1));
         },
         1, "TrackDropHoverRefresh"},
        {"drop hover over nothing", [](SketchRecord*) { ToolTrack.state = kTrackDropHover; }, 0,
         "TrackDropHoverRefresh"},
        {"a target elsewhere",
         [](SketchRecord*) { ServiceLog().Script("TrackDropHoverRefresh", int64_t(1)); }, 0,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceLog().Clear();
        // Undo what the previous row set up, so that each row has a single reason to stay alive.
        // Clearing the log also drops scripted answers.
        sketch->settings.traceFading = 0;
        Rect16SetEmpty(&sketch->tracedArea);
        sketch->textEditor = nullptr;
        sketch->buttons = nullptr;
        sketch->balloons = nullptr;
        ToolTrack = savedTrack_;
        c.setUp(sketch);
        // Needed after rows that returned 0, since those ticks removed the task; after the others
        // it does nothing.
        SketchStartActivityTick(sketch);
        EXPECT_EQ(Tick(), c.result);
        EXPECT_EQ(Task()->installed, c.result);
        if (c.called) {
            EXPECT_EQ(Count(c.called), 1) << c.called;
        }
    }
    // The caret blinks in the sketch's editor; the drop hover repeats its request, and one that
    // leaves no highlighted target ends the activity.
    ServiceLog().Clear();
    sketch->textEditor = kEditor;
    ToolTrack.state = kTrackDropHover;
    ServiceLog().Script("TrackDropHoverRefresh", int64_t(1));
    EXPECT_EQ(Tick(), 1);
    EXPECT_EQ(ServiceLog().Calls("MfsEditorBlink")[0].args[0],
              FakeArg{static_cast<const void*>(kEditor)});
    EXPECT_EQ(Count("TrackDropHoverRefresh"), 1);
    // With the scripted answer dropped the hover finds no target, and without the editor nothing
    // else keeps the activity going.
    ServiceLog().Clear();
    sketch->textEditor = nullptr;
    EXPECT_EQ(Tick(), 0);
}

// A fade happens when the countdown is 0 and reloads it with the interval, so fades are interval +
// 1 ticks apart. Setting 13 gives interval 2 and fades on ticks 1, 4 and 7; setting 1 gives
// interval 8, so the second fade would come on tick 10, after the loop ends.
TEST_F(ActivityTick, FadeCountdownFollowsTheFadeInterval) {
    // Fading needs a traced area that is not empty; it stays set for all rows, which is why each
    // tick returns 1, even without a view.
    sketch->tracedArea = {0, 0, 10, 10};
    struct Case {
        int setting;
        bool view;
        std::vector<int> fadeTicks;  // ticks 1 ... 9 that fade
    };
    const Case cases[] = {
        {13, true, {1, 4, 7}},  // interval 2: the countdown runs 2, 1, 0
        {16, true, {1, 3, 5, 7, 9}},
        {1, true, {1}},   // interval 8
        {13, false, {}},  // no view: the countdown runs, nothing fades
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << c.setting);
        sketch->settings.traceFading = c.setting;
        sketch->view = c.view ? kView : nullptr;
        // Starting from 0 makes the first tick a fading one, whatever the previous row left
        // behind.
        sketch->activity.fadeCountdown = 0;
        SketchStartActivityTick(sketch);
        std::vector<int> faded;
        for (int tick = 1; tick <= 9; ++tick) {
            ServiceLog().Clear();
            EXPECT_EQ(Tick(), 1);
            auto fades = ServiceLog().Calls("AppDocFadeTraces");
            if (!fades.empty()) {
                faded.push_back(tick);
                EXPECT_EQ(fades[0].args[0], FakeArg{static_cast<const void*>(kShellDoc)});
                EXPECT_EQ(sketch->activity.fadeCountdown, ViewPaintFadeInterval());
            }
        }
        EXPECT_EQ(faded, c.fadeTicks);
    }
}

TEST_F(ActivityTick, ViewRefreshAndTheCurrentSketch) {
    ServiceLog().Script("MotionTick", int64_t(1));
    // Static because the replacement service is a plain function pointer, and a lambda that
    // captures could not be converted to one.
    static SketchRecord* seenDuring;
    tools_.record().MotionTick = [] {
        seenDuring = CurrentSketch;
        return 1;
    };
    struct Case {
        bool front;      // the sketch is the front sketch
        bool frontPage;  // the sketch is its document's front page
        int refreshes;
        int clear;
    };
    // The views are refreshed only for the document's front page. The last argument is 1 when the
    // sketch is not the front sketch, as in the second row.
    const Case cases[] = {{true, true, 1, 0}, {false, true, 1, 1}, {true, false, 0, 0}};
    for (const Case& c : cases) {
        SketchSetCurrent(c.front ? sketch : other, nullptr);
        SketchActivateFront();
        doc->frontPage = c.frontPage ? sketch : other;
        SketchSetCurrent(other, nullptr);
        // The pending area is set again for each row, as it is what asks for the refresh.
        sketch->updateRect = {0, 0, 5, 5};
        ServiceLog().Clear();
        seenDuring = nullptr;
        SketchStartActivityTick(sketch);
        Tick();
        EXPECT_EQ(seenDuring, sketch);
        EXPECT_EQ(CurrentSketch, other);
        auto refresh = ServiceLog().Calls("AppDocUpdateViews");
        ASSERT_EQ(int(refresh.size()), c.refreshes);
        if (c.refreshes) {
            EXPECT_EQ(refresh[0].args[1], FakeArg{int64_t(c.clear)});
        }
    }
    doc->frontPage = sketch;
    // A null task ticks the current sketch.
    SketchSetCurrent(sketch, nullptr);
    const uint32_t ticks = sketch->activity.tickCount;
    SketchActivityTick(nullptr, 0);
    EXPECT_EQ(sketch->activity.tickCount, ticks + 1);
    SketchSetCurrent(nullptr, nullptr);
    // With neither a task nor a current sketch there is nothing to tick, and the result is 0.
    EXPECT_EQ(SketchActivityTick(nullptr, 0), 0);
}

TEST_F(ActivityTick, StopActivity) {
    static SketchRecord* owner;
    owner = sketch;
    // Besides recording the call, this replacement clears the sketch's link, which the check for a
    // null balloon pointer below depends on.
    text_.record().BalloonFree = [](InfoBalloon* b) {
        ServiceLog().Record("BalloonFree", {ToFakeArg(b)});
        owner->balloons = nullptr;
    };
    // Current, front and armed.
    ServiceLog().Script("MotionTick", int64_t(1));
    SketchStartActivityTick(sketch);
    sketch->balloons = kBalloon;
    // Stopping clears bit 0x10 and keeps the others: 0x31 becomes 0x21.
    ActivityWord = 0x31;
    ServiceLog().Clear();
    SketchStopActivity(sketch);
    EXPECT_EQ(Count("BtnStopSounds"), 1);
    EXPECT_EQ(Count("TrackAbort"), 1);
    EXPECT_EQ(Count("MotionStopAll"), 1);
    EXPECT_EQ(Count("ScheduleCommandUpdate"), 1);
    EXPECT_EQ(Count("BalloonFree"), 1);
    EXPECT_FALSE(Task()->installed);
    EXPECT_EQ(sketch->balloons, nullptr);
    EXPECT_EQ(ActivityWord, 0x21u);
    EXPECT_EQ(CurrentSketch, sketch);

    // Not current and not armed: no sounds, tracking or motions to stop; the previous sketch is
    // current again.
    SketchSetCurrent(other, nullptr);
    ServiceLog().Clear();
    SketchStopActivity(sketch);
    EXPECT_EQ(Count("BtnStopSounds"), 0);
    EXPECT_EQ(Count("TrackAbort"), 0);
    EXPECT_EQ(Count("MotionStopAll"), 0);
    EXPECT_EQ(CurrentSketch, other);
    // TearDown does not reset this global, so the test does.
    ActivityWord = 0;
}

// A poll that sees a late tick raises the back-off by 30 up to 270, reached on the ninth poll; a
// poll without one lowers it by 15 down to 0.
TEST_F(ActivityTick, IdlePollBackOff) {
    ServiceLog().Script("MotionTick", int64_t(1));
    SketchStartActivityTick(sketch);
    std::vector<int> busy;
    for (int poll = 0; poll < 11; ++poll) {
        // 150 ms is past the 100 ms late stamp. The sketch is in front, so the growing back-off
        // does not stretch its 33 ms deadline and the tick is due in each round.
        clock.AdvanceMs(150);  // every tick is late
        EXPECT_EQ(SketchIdlePoll(), 1);
        busy.push_back(SketchIdleBackOff);
    }
    EXPECT_EQ(busy, (std::vector<int>{30, 60, 90, 120, 150, 180, 210, 240, 270, 270, 270}));
    // With no task installed no tick can be late, so the polls that follow count as quiet.
    IdleTaskRemove(Task());
    std::vector<int> quiet;
    for (int poll = 0; poll < 20; ++poll) {
        SketchIdlePoll();
        quiet.push_back(SketchIdleBackOff);
    }
    std::vector<int> expected;
    // From 255 down to 0 in steps of 15 makes 18 values; the two extra zeros show that the
    // back-off stops at 0 and bring the total to the 20 polls.
    for (int v = 255; v >= 0; v -= 15) expected.push_back(v);
    expected.push_back(0);
    expected.push_back(0);
    EXPECT_EQ(quiet, expected);
}

}  // namespace

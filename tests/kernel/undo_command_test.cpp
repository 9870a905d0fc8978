// The Undo, Redo, Undo All and Redo All command on a fake clock: one step per 50 ms, redrawing
// between steps, stopping at a failure or at Escape.
#include <gtest/gtest.h>

#include <vector>

#include "draw/viewscale.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "tests/kernel/undo_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/undo_reader.h"

namespace {

using namespace undotest;

FakeClock* clockNow = nullptr;
int64_t startTicks = 0;

int64_t NowMs() {
    return (clockNow->counter - startTicks) / (clockNow->frequency / 1000);
}

// What the record of one step does when it is applied in the command's direction.
struct Act {
    int step = 0;         // 1 ... 4, the order in which the command reaches the record
    bool dirty = false;   // adds to the update rectangle
    int64_t takesMs = 0;  // time the step takes
    int code = 0;         // the step's result
    int phase = 2;        // 2 undo, 3 redo
};

struct StepSeen {
    int step;
    int64_t ms;
    bool operator==(const StepSeen&) const = default;
};
std::vector<StepSeen> steps;
std::vector<int64_t> redraws;
int polls = 0;
int escapeAtPoll = 0;

int ActCallback(void* data, int phase, PlaceholderArg*) {
    auto* act = static_cast<Act*>(data);
    if (phase != act->phase) return 0;
    steps.push_back({act->step, NowMs()});
    if (act->dirty) {
        Rect16 r = {0, 0, 10, 10};
        SketchUnionUpdateRect(&r);
    }
    clockNow->AdvanceMs(act->takesMs);
    return act->code;
}

// A sketch with four records of callback entries, a fake clock and recording shell and tools
// records whose view update empties the update rectangle.
class UndoCommandFixture {
  public:
    explicit UndoCommandFixture(int undo)
        : tools_(RecordingToolServices()), shell_(RecordingShellServices()) {
        clockNow = &clock_;
        startTicks = clock_.counter;
        steps.clear();
        redraws.clear();
        polls = 0;
        escapeAtPoll = 0;
        shell_.record().AppDocUpdateViews = [](CDVNAppDoc* doc, int clear) {
            ServiceLog().Record("AppDocUpdateViews", {ToFakeArg(doc), ToFakeArg(clear)});
            redraws.push_back(NowMs());
            Rect16SetEmpty(&CurrentSketch->updateRect);
        };
        shell_.record().UiPollInterrupt = [](int mask) {
            ServiceLog().Record("UiPollInterrupt", {ToFakeArg(mask)});
            return ++polls == escapeAtPoll ? 1 : 0;
        };
        // Record i is reached at step 5 - i when undoing, at step i when redoing.
        for (int i = 1; i <= 4; ++i) {
            Act& act = acts[size_t(i - 1)];
            act.step = undo ? 5 - i : i;
            act.phase = undo ? 2 : 3;
            Commit({Callback(&act, ActCallback)});
            records.push_back(sketch_->undoTop);
        }
        for (int i = 0; i < (undo ? 0 : 4); ++i) EXPECT_EQ(UndoStep(1), 0);
        Rect16SetEmpty(&sketch_->updateRect);
        ServiceLog().Clear();
    }
    ~UndoCommandFixture() { clockNow = nullptr; }

    // The act of the record reached at step k.
    Act& AtStep(int k) {
        for (Act& a : acts)
            if (a.step == k) return a;
        return acts[0];
    }

    Act acts[4];
    std::vector<UndoRecord*> records;  // oldest first
    FakeClock clock_;
    ScopedSketch sketch_;

  private:
    ToolServicesGuard tools_;
    ShellServicesGuard shell_;
};

std::vector<int64_t> StepTimes() {
    std::vector<int64_t> out;
    for (const StepSeen& s : steps) out.push_back(s.ms);
    return out;
}

TEST(UndoRedoCommand, AllStepsEveryFiftyMilliseconds) {
    for (int undo : {1, 0}) {
        SCOPED_TRACE(undo ? "Undo All" : "Redo All");
        UndoCommandFixture f(undo);
        f.AtStep(1).dirty = true;
        f.AtStep(3).dirty = true;
        f.AtStep(4).dirty = true;  // the last step is not followed by a redraw
        EXPECT_EQ(UndoRedoCommand(kUndoCommandAll | (undo ? 0 : kUndoCommandRedo)), 0);
        EXPECT_EQ(steps, (std::vector<StepSeen>{{1, 0}, {2, 50}, {3, 100}, {4, 150}}));
        EXPECT_EQ(f.clock_.sleeps, 3);  // three waits, no spinning
        EXPECT_EQ(f.clock_.sleptMs, 150);
        EXPECT_EQ(redraws, (std::vector<int64_t>{0, 100}));  // after dirty steps 1 and 3 only
        EXPECT_EQ(polls, 3);
        for (const FakeCall& c : ServiceLog().Calls("UiPollInterrupt"))
            EXPECT_EQ(c.args[0], FakeArg{int64_t{kInterruptEscape}});
        const std::vector<FakeCall>& all = ServiceLog().All();
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all[0].name, "ActivityEndExcept");
        EXPECT_EQ(all[0].args[0], FakeArg{int64_t{14}});
        EXPECT_EQ(undo ? f.sketch_->undoTop : f.sketch_->redoTop, nullptr);
        EXPECT_EQ(UndoCheckHistory(), "");
    }
}

TEST(UndoRedoCommand, NoRedrawWhilePrinting) {
    UndoCommandFixture f(1);
    for (Act& act : f.acts) act.dirty = true;
    const PrintScaleRecord saved = PrintScale;
    PrintScale.printing = 1;
    EXPECT_EQ(UndoRedoCommand(kUndoCommandAll), 0);
    PrintScale = saved;
    EXPECT_EQ(steps.size(), 4u);
    EXPECT_TRUE(redraws.empty());
}

TEST(UndoRedoCommand, SlowStepIsFollowedAtOnce) {
    for (int undo : {1, 0}) {
        SCOPED_TRACE(undo);
        UndoCommandFixture f(undo);
        f.AtStep(2).takesMs = 80;  // ends at 130, past the next deadline (100)
        EXPECT_EQ(UndoRedoCommand(kUndoCommandAll | (undo ? 0 : kUndoCommandRedo)), 0);
        EXPECT_EQ(StepTimes(), (std::vector<int64_t>{0, 50, 130, 180}));
        EXPECT_EQ(f.clock_.sleeps, 2);
    }
}

TEST(UndoRedoCommand, EscapeAtTheSecondPollStopsAfterTwoSteps) {
    for (int undo : {1, 0}) {
        SCOPED_TRACE(undo);
        UndoCommandFixture f(undo);
        escapeAtPoll = 2;
        EXPECT_EQ(UndoRedoCommand(kUndoCommandAll | (undo ? 0 : kUndoCommandRedo)), 0);
        EXPECT_EQ(StepTimes(), (std::vector<int64_t>{0, 50}));
        EXPECT_EQ(polls, 2);
        EXPECT_EQ(f.sketch_->undoTop, f.records[1]);  // two of four records stepped either way
        EXPECT_EQ(UndoCheckHistory(), "");
    }
}

TEST(UndoRedoCommand, FailingThirdStepStopsAndStays) {
    for (int undo : {1, 0}) {
        SCOPED_TRACE(undo);
        UndoCommandFixture f(undo);
        f.AtStep(3).code = 55;
        EXPECT_EQ(UndoRedoCommand(kUndoCommandAll | (undo ? 0 : kUndoCommandRedo)), 55);
        EXPECT_EQ(steps.size(), 3u);
        EXPECT_EQ(f.clock_.sleeps, 2);
        // The failing record stays where it was: undoTop when undoing, redoTop when redoing.
        UndoRecord* failed = undo ? f.records[1] : f.records[2];
        EXPECT_EQ(undo ? f.sketch_->undoTop : f.sketch_->redoTop, failed);
        EXPECT_EQ(UndoCheckHistory(), "");
    }
}

TEST(UndoRedoCommand, WithoutBitNineOneStep) {
    for (int undo : {1, 0}) {
        SCOPED_TRACE(undo);
        UndoCommandFixture f(undo);
        EXPECT_EQ(UndoRedoCommand(undo ? 0 : kUndoCommandRedo), 0);
        EXPECT_EQ(steps, (std::vector<StepSeen>{{1, 0}}));
        EXPECT_EQ(f.clock_.sleeps, 0);
        EXPECT_EQ(polls, 0);
        EXPECT_EQ(f.sketch_->undoTop, undo ? f.records[2] : f.records[0]);
    }
}

TEST(UndoRedoCommand, NothingToDo) {
    UndoCommandFixture f(1);
    ASSERT_EQ(UndoRedoCommand(kUndoCommandAll), 0);
    steps.clear();
    EXPECT_EQ(UndoRedoCommand(kUndoCommandAll), 101);
    EXPECT_EQ(UndoRedoCommand(0), 101);
    EXPECT_TRUE(steps.empty());
}

TEST(UndoRedoCommand, ActiveTextEditorUndoesInPlace) {
    for (int bits : {0, kUndoCommandRedo, kUndoCommandAll, kUndoCommandAll | kUndoCommandRedo}) {
        SCOPED_TRACE(bits);
        UndoCommandFixture f((bits & kUndoCommandRedo) ? 0 : 1);
        TextServicesGuard text(RecordingTextServices());
        static int editor;
        f.sketch_->textEditor = reinterpret_cast<MfsEditor*>(&editor);
        EXPECT_EQ(UndoRedoCommand(bits), 0);
        std::vector<FakeCall> calls = ServiceLog().Calls("MfsEditorUndo");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args[0], FakeArg{static_cast<const void*>(&editor)});
        EXPECT_EQ(calls[0].args[1], FakeArg{int64_t{bits & kUndoCommandRedo}});
        EXPECT_TRUE(steps.empty());
        EXPECT_EQ(ServiceLog().All()[0].name, "ActivityEndExcept");
        f.sketch_->textEditor = nullptr;
    }
}

}  // namespace

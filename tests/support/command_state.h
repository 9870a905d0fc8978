// What a command that fails must leave as it found it in the current sketch, and a run of a
// command over a failing kernel allocator, for the allocation sweeps of the command suites.
//
//   const calctest::CommandState before = calctest::TakeCommandState();
//   if (calctest::RunFailingFrom(m, [] { Command(); }) > 0) calctest::ExpectCommandState(before);
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/sketch_snapshot.h"

namespace calctest {

// The sketch's structure, the undo and redo tops, the automatic names, the selection (earliest
// first) and the angle unit.
struct CommandState {
    SketchSnapshot sketch;
    const UndoRecord* undoTop = nullptr;
    const UndoRecord* redoTop = nullptr;
    std::vector<unsigned char> names;
    std::vector<GObj*> selection;
    int angleUnit = 0;
};

inline CommandState TakeCommandState() {
    CommandState s;
    s.sketch = TakeSketchSnapshot();
    s.undoTop = CurrentSketch->undoTop;
    s.redoTop = CurrentSketch->redoTop;
    const auto* names = reinterpret_cast<const unsigned char*>(CurrentSketch->labelCounters);
    s.names.assign(names, names + sizeof CurrentSketch->labelCounters);
    for (GObj* o = SelBuildChainEarliestFirst(); o; o = o->chainNext) s.selection.push_back(o);
    const DocSettingsBlock* settings = SketchCurrentSettings();
    s.angleUnit = settings ? settings->angleUnit : 0;
    return s;
}

// Fails the test where the current sketch differs from the state (the selection only when
// selection is set), or its invariants do not hold.
inline void ExpectCommandState(const CommandState& before, bool selection = true) {
    const CommandState now = TakeCommandState();
    EXPECT_EQ(now.sketch, before.sketch);
    EXPECT_EQ(SketchCheckInvariants(), "");
    EXPECT_EQ(now.undoTop, before.undoTop) << "the undo chain";
    EXPECT_EQ(now.redoTop, before.redoTop) << "the redo chain";
    EXPECT_TRUE(now.names == before.names) << "the automatic names";
    if (selection) {
        EXPECT_EQ(now.selection, before.selection);
    }
    EXPECT_EQ(now.angleUnit, before.angleUnit);
}

// Runs the command with the kernel allocator failing from request m on. How many requests were
// refused; *live (when given) the blocks allocated meanwhile and not freed.
inline long RunFailingFrom(long m, const std::function<void()>& command, size_t* live = nullptr) {
    FailingAllocator fake;
    {
        RawAllocatorGuard guard(fake.Record());
        fake.FailFrom(m);
        command();
    }
    if (live) *live = fake.liveBlocks();
    return fake.failures();
}

}  // namespace calctest

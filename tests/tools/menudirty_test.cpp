/*
 * Checks that marked menu groups collect as bits in one word and are worked off by a single idle
 * task. The first mark links the task, each pass clears one bit, and the task unlinks with the
 * last; a flush clears all bits at once. This state outlives a test, so TearDown flushes and
 * checks that nothing is left for the next one.
 */
#include "tools/menudirty.h"

#include <gtest/gtest.h>

#include "kernel/idletask.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"

namespace {

class MenuDirtyGroups : public testing::Test {
  protected:
    void TearDown() override {
        MenuFlushUpdates();
        EXPECT_EQ(MenuDirtyBits(), 0u);
        EXPECT_EQ(IdleTaskListHead(), nullptr);
    }
    FakeClock clock;
};

int countTasks() {
    int n = 0;
    for (IdleTask* t = IdleTaskListHead(); t; t = t->next) ++n;
    return n;
}

TEST_F(MenuDirtyGroups, OneGroupPerPassThenTheTaskUnlinks) {
    MenuMarkGroupDirty(1);
    MenuMarkGroupDirty(5);
    EXPECT_EQ(MenuDirtyBits(), (1u << 1) | (1u << 5));
    ASSERT_EQ(countTasks(), 1);
    EXPECT_EQ(IdleTaskListHead(), MenuUpdateTask());
    EXPECT_EQ(MenuUpdateTask()->priority, 20);

    // Group 1 is handled first. The test doesn't advance the clock before the second pass, so the
    // task must be due again at once.
    EXPECT_EQ(IdleTaskRunDue(), 1);
    EXPECT_EQ(MenuDirtyBits(), 1u << 5);
    EXPECT_EQ(MenuUpdateTask()->installed, 1);
    EXPECT_EQ(IdleTaskRunDue(), 0);
    EXPECT_EQ(MenuDirtyBits(), 0u);
    EXPECT_EQ(MenuUpdateTask()->installed, 0);
}

TEST_F(MenuDirtyGroups, MarkingWhileInstalledOnlySetsTheBit) {
    MenuMarkGroupDirty(3);
    const IdleTask* task = MenuUpdateTask();
    MenuMarkGroupDirty(3);
    MenuMarkGroupDirty(16);
    EXPECT_EQ(countTasks(), 1);
    EXPECT_EQ(IdleTaskListHead(), task);
    EXPECT_EQ(MenuDirtyBits(), (1u << 3) | (1u << 16));
    MenuMarkGroupDirty(17);  // no such group
    MenuMarkGroupDirty(-1);
    EXPECT_EQ(MenuDirtyBits(), (1u << 3) | (1u << 16));
}

TEST_F(MenuDirtyGroups, MarkGroupsDirtyAndFlush) {
    // The argument is a mask, not a group number: 0x211 marks groups 0, 4 and 9.
    MenuMarkGroupsDirty(0x10 | 0x200 | 0x1);
    EXPECT_EQ(MenuDirtyBits(), 0x211u);
    EXPECT_EQ(countTasks(), 1);
    MenuFlushUpdates();
    EXPECT_EQ(MenuDirtyBits(), 0u);
    EXPECT_EQ(MenuUpdateTask()->installed, 0);
    EXPECT_EQ(countTasks(), 0);
    MenuFlushUpdates();  // nothing dirty: nothing happens
}

TEST_F(MenuDirtyGroups, TheKernelCallReachesARecordingFake) {
    ServiceLog().Clear();
    {
        // While the guard lives the fake takes the call, so no bit is set.
        ToolServicesGuard tools(RecordingToolServices());
        MenuMarkGroupDirty(4);
        ASSERT_EQ(ServiceLog().Calls("MenuMarkGroupDirty").size(), 1u);
        EXPECT_EQ(ServiceLog().Calls("MenuMarkGroupDirty")[0].args[0], FakeArg{int64_t{4}});
        EXPECT_EQ(MenuDirtyBits(), 0u);
    }
    MenuMarkGroupDirty(4);
    EXPECT_EQ(MenuDirtyBits(), 1u << 4);
}

}  // namespace

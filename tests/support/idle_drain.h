// Unit executables run many suites in one process: idle work a test leaves linked (a menu update,
// a flying rectangle, a status refresh) would run inside the next test, on its clock and its
// allocator. After each test this listener runs what is left to completion, as the program does
// before it exits, so every test starts with an empty idle list.
#pragma once

#include <gtest/gtest.h>

#include "kernel/idletask.h"

class IdleDrainListener : public testing::EmptyTestEventListener {
  public:
    void OnTestEnd(const testing::TestInfo&) override {
        for (int i = 0; i < 10000 && IdleTaskListHead(); ++i) IdleTaskRunOne(IdleTaskListHead());
    }
};

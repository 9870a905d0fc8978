// The application keys and the kernel menu rows they run.
#include "app/appcmd.h"

#include <gtest/gtest.h>

#include "app/idle.h"

namespace {

// Checks the mapping from keys to menu rows, the rule for when a command may run, and the running
// of a row. The fixture installs hooks that write into one shared record and read their answers
// from it, so a test sets a condition there, runs a row and reads back what was reached.
struct Log {
    int link = -1;
    int executed = 0;
    int enabled = 1;
    int allowed = 1;
    bool hasItem = true;
} logged;

// A made-up address, never dereferenced here: the hooks only need a non-null item to hand around.
MenuItemRec* const kItem = reinterpret_cast<MenuItemRec*>(0x1000);

const AppCommandHooks kRecording = {
    [](int n) {
        logged.link = n;
        return 0;
    },
    [](int) { return logged.hasItem ? kItem : nullptr; },
    [](MenuItemRec*) {},
    [](const MenuItemRec*) { return logged.enabled; },
    [](int) { return logged.allowed; },
    [](MenuItemRec*) { ++logged.executed; },
};

class AppCommandRows : public ::testing::Test {
  protected:
    void SetUp() override {
        // Starting from the defaults keeps one test's refusals and counts out of the next.
        logged = {};
        previous_ = AppCommandHooksInstall(&kRecording);
    }
    void TearDown() override {
        AppCommandHooksInstall(previous_);
        // The depth is a global that the modal loop test changes, so it goes back to 0 here.
        AppPumpDepth = 0;
    }
    const AppCommandHooks* previous_ = nullptr;
};

TEST_F(AppCommandRows, KeysMapToRows) {
    const struct {
        uint32_t keysym;
        int row;
    } cases[] = {
        {0xff6a, 148},     {0x1008ff68, 23},  {0x1008ff6b, 16}, {0x1008ff56, 100},
        {0x1008ff77, 18},  {0xff65, 24},      {0xff66, 25},     {0x1008ff57, 111},
        {0x1008ff58, 110}, {0x1008ff6d, 112}, {0x1008ff13, -1},  // volume up: unmapped
        {0xff61, -1},                                            // Print: the desktop's
        {'a', -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keysym);
        EXPECT_EQ(AppCommandToRow(c.keysym), c.row);
    }
}

TEST_F(AppCommandRows, AllowedOnlyOutsideModalLoops) {
    const struct {
        int depth;
        int appKey;
        // Up to depth 1 both kinds of key pass, at depth 2 only an app key does, and at depth 3
        // neither.
        int allowed;
    } cases[] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {2, 0, 0}, {2, 1, 1}, {3, 1, 0}, {3, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " app key " << c.appKey);
        AppPumpDepth = c.depth;
        EXPECT_EQ(AppCommandAllowedNow(c.appKey), c.allowed);
    }
}

TEST_F(AppCommandRows, RunningARow) {
    EXPECT_EQ(AppRunCommandRow(148), 1);
    // Row 148 goes through the link hook with 1 and leaves the item hook alone, hence the zero
    // count below.
    EXPECT_EQ(logged.link, 1);
    EXPECT_EQ(logged.executed, 0);

    EXPECT_EQ(AppRunCommandRow(24), 1);
    EXPECT_EQ(logged.executed, 1);

    logged.enabled = 0;  // a disabled item
    EXPECT_EQ(AppRunCommandRow(24), 0);
    logged.enabled = 1;
    logged.allowed = 0;  // refused now
    EXPECT_EQ(AppRunCommandRow(24), 0);
    logged.allowed = 1;
    logged.hasItem = false;  // a row without items
    EXPECT_EQ(AppRunCommandRow(24), 0);
    // Still 1 from the first run of row 24: none of the three refusals reached the execute hook.
    EXPECT_EQ(logged.executed, 1);
}

}  // namespace

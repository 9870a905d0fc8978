// The per-test time limit: a test over its limit ends its process by name; one under it is left
// alone; each test starts with the whole limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_watchdog.h"

namespace {

using namespace std::chrono_literals;

// The installed watchdog stops this very test: its limit lowered to one second, the test sleeps
// past it. GoogleTest runs the statement in a fresh process of this executable, whose main
// installs the watchdog as every test process's does; there GoogleTest forwards no test events to
// listeners, so the statement hands the watchdog's listener its test itself.
TEST(TestWatchdog, ATestOverItsLimitEndsItsProcessByName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TestWatchdog* watchdog = TestWatchdog::Installed();
            ASSERT_NE(watchdog, nullptr);
            TestWatchdogListener(watchdog).OnTestStart(
                *testing::UnitTest::GetInstance()->current_test_info());
            watchdog->SetLimit(1);
            std::this_thread::sleep_for(5s);
            std::exit(0);
        },
        testing::KilledBySignal(SIGABRT),
        "\\[ TIMEOUT \\] TestWatchdog\\.ATestOverItsLimitEndsItsProcessByName after 1 s");
}

// A watchdog with a recording deadline action.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> fired;
    std::function<void(const std::string&, int)> Action() {
        return [this](const std::string& name, int seconds) {
            std::lock_guard<std::mutex> lock(mutex);
            fired.push_back(name + " " + std::to_string(seconds));
        };
    }
    std::vector<std::string> Fired() {
        std::lock_guard<std::mutex> lock(mutex);
        return fired;
    }
};

TEST(TestWatchdog, ATestUnderItsLimitIsUntouched) {
    Recorder recorder;
    {
        TestWatchdog watchdog(1, recorder.Action());
        watchdog.Start("Suite.Quick");
        std::this_thread::sleep_for(300ms);
        watchdog.End();
        // Long after the deadline the ended test would have had: nothing fires.
        std::this_thread::sleep_for(1200ms);
    }
    EXPECT_TRUE(recorder.Fired().empty());
}

TEST(TestWatchdog, TheLimitRestartsForEachTest) {
    Recorder recorder;
    TestWatchdog watchdog(1, recorder.Action());
    // Three tests of 0.7 s each: 2.1 s in all, over the limit together, none alone.
    for (const char* name : {"Suite.One", "Suite.Two", "Suite.Three"}) {
        watchdog.Start(name);
        std::this_thread::sleep_for(700ms);
        watchdog.End();
    }
    EXPECT_TRUE(recorder.Fired().empty());
    // The fourth runs over and is the one named.
    watchdog.Start("Suite.Slow");
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (recorder.Fired().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder.Fired(), std::vector<std::string>{"Suite.Slow 1"});
}

TEST(TestWatchdog, TheLimitComesFromTheEnvironmentWhenValid) {
    const char* saved = std::getenv("DV_TEST_TIMEOUT");
    const std::string kept = saved ? saved : "";
    struct Row {
        const char* value;  // null: unset
        int expected;
    } rows[] = {{nullptr, 300}, {"45", 45}, {"0", 300}, {"-5", 300}, {"12s", 300}, {"", 300}};
    for (const Row& row : rows) {
        if (row.value) {
            setenv("DV_TEST_TIMEOUT", row.value, 1);
        } else {
            unsetenv("DV_TEST_TIMEOUT");
        }
        EXPECT_EQ(TestWatchdog::LimitFromEnvironment(300), row.expected)
            << (row.value ? row.value : "(unset)");
    }
    if (saved) {
        setenv("DV_TEST_TIMEOUT", kept.c_str(), 1);
    } else {
        unsetenv("DV_TEST_TIMEOUT");
    }
}

}  // namespace

// A time limit per test, kept inside the test process: a test that runs over its limit (a hung
// modal loop, a wait that never ends) is named on standard error and ends its process, so a suite
// run in one process fails by the test's name instead of holding the whole run.
//
// The watchdog thread sleeps until the running test's deadline; each test start sets a new
// deadline from the limit, so the limit restarts per test. Only the clock and what happens at the
// deadline are injectable, for its own tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class TestWatchdog {
  public:
    // onTimeout runs on the watchdog thread with the test's name and its limit in seconds; the
    // default prints "[ TIMEOUT ] Suite.Test after N s" and aborts the process.
    explicit TestWatchdog(int limitSeconds,
                          std::function<void(const std::string&, int)> onTimeout = {});
    ~TestWatchdog();
    TestWatchdog(const TestWatchdog&) = delete;
    TestWatchdog& operator=(const TestWatchdog&) = delete;

    // A test named name starts now: its deadline is now + the limit.
    void Start(const std::string& name);
    // The running test ended: no deadline until the next start.
    void End();
    // Changes the limit of the running test (from now) and of later ones.
    void SetLimit(int seconds);
    int Limit() const;

    // The limit a test process uses: DV_TEST_TIMEOUT (seconds, positive) when set, else fallback.
    static int LimitFromEnvironment(int fallbackSeconds);
    // The watchdog installed by the process's main, or null.
    static TestWatchdog* Installed();
    static void Install(TestWatchdog* watchdog);

  private:
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void(const std::string&, int)> onTimeout_;
    int limitSeconds_;
    std::string running_;  // empty between tests
    std::chrono::steady_clock::time_point deadline_{};
    bool stopping_ = false;
    std::thread thread_;
};

// The GoogleTest listener that starts and ends the watchdog around every test.
class TestWatchdogListener : public ::testing::EmptyTestEventListener {
  public:
    explicit TestWatchdogListener(TestWatchdog* watchdog) : watchdog_(watchdog) {}
    void OnTestStart(const ::testing::TestInfo& info) override;
    void OnTestEnd(const ::testing::TestInfo& info) override;

  private:
    TestWatchdog* watchdog_;
};

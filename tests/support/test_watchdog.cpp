// The per-test time limit: see test_watchdog.h.
#include "tests/support/test_watchdog.h"

#include <cstdio>
#include <cstdlib>

namespace {

TestWatchdog* installed = nullptr;

// Both streams are flushed by hand because abort need not write out buffered output.
void printAndAbort(const std::string& name, int seconds) {
    std::fprintf(stderr, "\n[ TIMEOUT ] %s after %d s\n", name.c_str(), seconds);
    std::fflush(stderr);
    std::fflush(stdout);
    std::abort();
}

}  // namespace

// A limit of zero or less becomes one second, and an empty handler is replaced by the one that
// prints and aborts.
TestWatchdog::TestWatchdog(int limitSeconds, std::function<void(const std::string&, int)> onTimeout)
    : onTimeout_(onTimeout ? std::move(onTimeout) : printAndAbort),
      limitSeconds_(limitSeconds > 0 ? limitSeconds : 1) {
    // Started in the body, when the other members are initialised, because Run reads them straight
    // away.
    thread_ = std::thread([this] { Run(); });
}

TestWatchdog::~TestWatchdog() {
    {
        // The flag changes under the mutex, so Run cannot miss it between testing the flag and
        // going to sleep. The join then keeps the members alive until Run has left.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Another watchdog may have been installed since, and its pointer must stay.
    if (installed == this) installed = nullptr;
}

void TestWatchdog::Start(const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = name;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds_);
    }
    wake_.notify_all();
}

void TestWatchdog::End() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_.clear();
    }
    wake_.notify_all();
}

void TestWatchdog::SetLimit(int seconds) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        limitSeconds_ = seconds > 0 ? seconds : 1;
        // A running test gets the whole new limit from now: with 60 set 40 seconds into a test, it
        // may run until second 100.
        if (!running_.empty())
            deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds_);
    }
    wake_.notify_all();
}

int TestWatchdog::Limit() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return limitSeconds_;
}

void TestWatchdog::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // An empty name means that no test is running, so the thread sleeps without a deadline.
        if (running_.empty()) {
            wake_.wait(lock);
            continue;
        }
        // A start, end or new limit while asleep wakes the thread, which then reads the new
        // deadline; only a deadline that holds after the wait counts.
        if (wake_.wait_until(lock, deadline_) == std::cv_status::timeout && !running_.empty() &&
            std::chrono::steady_clock::now() >= deadline_) {
            // The name is copied and cleared before the handler runs, so a handler that returns is
            // not called again for the same test. The lock is released because the handler may
            // call Start, End or SetLimit, which take it.
            const std::string name = running_;
            const int seconds = limitSeconds_;
            running_.clear();
            lock.unlock();
            onTimeout_(name, seconds);
            lock.lock();
        }
    }
}

int TestWatchdog::LimitFromEnvironment(int fallbackSeconds) {
    const char* text = std::getenv("DV_TEST_TIMEOUT");
    if (!text || !*text) return fallbackSeconds;
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    // The whole text must be a number from 1 to 86400: "90" gives 90, while "90s", "0" and "90000"
    // give the fallback.
    if (*end != '\0' || seconds <= 0 || seconds > 24 * 3600) return fallbackSeconds;
    return static_cast<int>(seconds);
}

TestWatchdog* TestWatchdog::Installed() {
    return installed;
}

// Stores the bare pointer without taking ownership; the watchdog's destructor clears it.
void TestWatchdog::Install(TestWatchdog* watchdog) {
    installed = watchdog;
}

void TestWatchdogListener::OnTestStart(const ::testing::TestInfo& info) {
    watchdog_->Start(std::string(info.test_suite_name()) + "." + info.name());
}

void TestWatchdogListener::OnTestEnd(const ::testing::TestInfo&) {
    watchdog_->End();
}

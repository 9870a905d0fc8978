// Entry point shared by every test executable: GoogleTest with a time limit per test.
#include <gtest/gtest.h>

#include "tests/support/gl_driver.h"
#include "tests/support/idle_drain.h"
#include "tests/support/sanitizer_options.h"
#include "tests/support/test_watchdog.h"

// Each executable compiles this file through a generated one (tests/CMakeLists.txt) that sets the
// default time limit per test in seconds (window suites get less than unit suites, whose longest
// tests are sanitized loops over large tables) and whether its tests draw through OpenGL.
#ifndef DV_TEST_DEFAULT_TIMEOUT
#define DV_TEST_DEFAULT_TIMEOUT 300
#endif
#ifndef DV_TEST_USES_GL
#define DV_TEST_USES_GL 0
#endif
#ifndef DV_TEST_UNIT
#define DV_TEST_UNIT 1
#endif

// The runtime reads these before main; ASAN_OPTIONS in the environment still overrides them.
extern "C" const char* __asan_default_options() {
    return kDvAsanOptions;
}

int main(int argc, char** argv) {
    if (DV_TEST_USES_GL) KeepGlDriverLoaded();
    testing::InitGoogleTest(&argc, argv);
    TestWatchdog watchdog(TestWatchdog::LimitFromEnvironment(DV_TEST_DEFAULT_TIMEOUT));
    TestWatchdog::Install(&watchdog);
    testing::UnitTest::GetInstance()->listeners().Append(new TestWatchdogListener(&watchdog));
    // The window suites' application object owns its idle work and ends it with each test.
    if (DV_TEST_UNIT) testing::UnitTest::GetInstance()->listeners().Append(new IdleDrainListener);
    return RUN_ALL_TESTS();
}

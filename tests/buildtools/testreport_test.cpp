// The test run report over logs as GoogleTest, the sanitizers, the watchdog and a dying process
// leave them.
#include "buildtools/testreport/testreport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Name and outcome are compared for each case. An empty where or message is not compared at all,
// so it does not claim that the report left that field empty.
struct Expect {
    std::string name;
    TestOutcome outcome;
    std::string where;    // expected exactly when not empty
    std::string message;  // expected to be contained when not empty
};

// One suite's log with the report it must give. The entries of cases are matched by position, so
// they stand in the order the report lists them.
struct ReportCase {
    const char* what;
    std::string log;
    // Exit status as a shell gives it: 128 plus the signal number when a signal ended the process,
    // so 128 + 11 stands for SIGSEGV and 128 + 6 for SIGABRT.
    int status;
    // The tests the suite was expected to run. One that is listed but never started in the log is
    // reported as NotRun, which is how tests lost behind a crash become visible.
    std::vector<std::string> listed;
    std::vector<Expect> cases;
    std::string suiteFailure;  // contained; empty: the suite itself did not fail
    bool failed;
};

// The log of a filtered run up to its first test. The spacing inside the brackets is GoogleTest's
// own and has to stay exact.
const std::string kHeader =
    "Running main() from test_main.cpp\n"
    "Note: Google Test filter = Suite.*\n"
    "[==========] Running 3 tests from 1 test suite.\n"
    "[----------] Global test environment set-up.\n"
    "[----------] 3 tests from Suite\n";
// The end of a run that passed. Its count of 3 is fixed, and the disabled-case test uses it after
// only two tests, so the report must not depend on the count agreeing with the cases.
const std::string kFooterPass =
    "[----------] 3 tests from Suite (30 ms total)\n\n"
    "[----------] Global test environment tear-down\n"
    "[==========] 3 tests from 1 test suite ran. (31 ms total)\n"
    "[  PASSED  ] 3 tests.\n";

// A test that starts and ends with nothing printed between. The end argument replaces the closing
// tag and must bring its own trailing blank: passing "[  FAILED  ] " gives a failed test with no
// source position or message.
std::string ran(const std::string& test, const std::string& end = "[       OK ] ") {
    return "[ RUN      ] Suite." + test + "\n" + end + "Suite." + test + " (10 ms)\n";
}

// The report follows this order, and the expected cases are written to match it.
const std::vector<std::string> kListed = {"Suite.A", "Suite.B", "Suite.C"};

// The cases cover the ways a started test can end: its own OK, FAILED or SKIPPED line, a sanitizer
// report, a watchdog line, a signal, or nothing at all. A test with a RUN line and no end is
// Crashed even when the status is 0, as in "output cut short", and the listed tests after it are
// NotRun. In the watchdog case the process also died by signal 6, yet the TIMEOUT line decides and
// the outcome is TimedOut.
std::vector<ReportCase> Cases() {
    const std::string failure =
        "[ RUN      ] Suite.B\n"
        "tests/kernel/thing_test.cpp:42: Failure\n"
        "Expected equality of these values:\n"
        "  Count()\n"
        "    Which is: 2\n"
        "  3\n"
        "tests/kernel/thing_test.cpp:43: Failure\n"
        "Value of: ok\n"
        "  Actual: false\n"
        "[  FAILED  ] Suite.B (12 ms)\n";
    // The footer names Suite.B a second time and also has a FAILED line holding a count. Neither
    // may become another case: the test asserts exactly three results.
    const std::string failedFooter =
        "[==========] 3 tests from 1 test suite ran. (31 ms total)\n"
        "[  PASSED  ] 2 tests.\n"
        "[  FAILED  ] 1 test, listed below:\n"
        "[  FAILED  ] Suite.B\n\n 1 FAILED TEST\n";
    // A sanitizer's position loses its column, so calc/eval.cpp:77:12 becomes calc/eval.cpp:77. A
    // leak reported after all tests have ended belongs to no test: the three stay Passed and the
    // text goes to suiteFailure, which alone makes the suite failed. A suite that ran nothing
    // fails the same way despite status 0. Lines starting with the DEATH tag quote a child
    // process, so the sanitizer error and the timeout in them must not touch Suite.B, which ends
    // with OK.
    return {
        {"all pass",
         kHeader + ran("A") + ran("B") + ran("C") + kFooterPass,
         0,
         kListed,
         {{"Suite.A", TestOutcome::Passed, "", ""},
          {"Suite.B", TestOutcome::Passed, "", ""},
          {"Suite.C", TestOutcome::Passed, "", ""}},
         "",
         false},
        {"one failed expectation",
         kHeader + ran("A") + failure + ran("C") + failedFooter,
         1,
         kListed,
         {{"Suite.A", TestOutcome::Passed, "", ""},
          {"Suite.B", TestOutcome::Failed, "tests/kernel/thing_test.cpp:42",
           "Expected equality of these values: | Count() | Which is: 2"},
          {"Suite.C", TestOutcome::Passed, "", ""}},
         "",
         true},
        {"a sanitizer report mid-suite",
         kHeader + ran("A") +
             "[ RUN      ] Suite.B\n"
             "=================================================================\n"
             "==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010\n"
             "READ of size 4 at 0x602000000010 thread T0\n"
             "    #0 0x55 in GObjThing kernel/gobj.cpp:120\n"
             "SUMMARY: AddressSanitizer: heap-use-after-free kernel/gobj.cpp:120 in GObjThing\n"
             "==4242==ABORTING\n",
         1,
         kListed,
         {{"Suite.A", TestOutcome::Passed, "", ""},
          {"Suite.B", TestOutcome::Crashed, "kernel/gobj.cpp:120",
           "SUMMARY: AddressSanitizer: heap-use-after-free"},
          {"Suite.C", TestOutcome::NotRun, "", "ended in Suite.B"}},
         "",
         true},
        {"an undefined-behaviour report",
         kHeader +
             "[ RUN      ] Suite.A\n"
             "calc/eval.cpp:77:12: runtime error: signed integer overflow: 2147483647 + 1\n"
             "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior calc/eval.cpp:77:12 in \n",
         1,
         kListed,
         {{"Suite.A", TestOutcome::Crashed, "calc/eval.cpp:77", "undefined-behavior"},
          {"Suite.B", TestOutcome::NotRun, "", ""},
          {"Suite.C", TestOutcome::NotRun, "", ""}},
         "",
         true},
        {"a process killed by a signal",
         kHeader + ran("A") + "[ RUN      ] Suite.B\n",
         128 + 11,
         kListed,
         {{"Suite.A", TestOutcome::Passed, "", ""},
          {"Suite.B", TestOutcome::Crashed, "", "killed by SIGSEGV"},
          {"Suite.C", TestOutcome::NotRun, "", "ended in Suite.B"}},
         "",
         true},
        {"a watchdog timeout",
         kHeader + ran("A") + "[ RUN      ] Suite.B\n" + "\n[ TIMEOUT ] Suite.B after 120 s\n",
         128 + 6,
         kListed,
         {{"Suite.A", TestOutcome::Passed, "", ""},
          {"Suite.B", TestOutcome::TimedOut, "", "after 120 s"},
          {"Suite.C", TestOutcome::NotRun, "", ""}},
         "",
         true},
        {"a skipped test",
         kHeader + ran("A") +
             "[ RUN      ] Suite.B\n"
             "tests/app/thing_test.cpp:9: Skipped\n"
             "no display\n"
             "[  SKIPPED ] Suite.B (0 ms)\n" +
             ran("C") + kFooterPass,
         0,
         kListed,
         {{"Suite.A", TestOutcome::Passed, "", ""},
          {"Suite.B", TestOutcome::Skipped, "", ""},
          {"Suite.C", TestOutcome::Passed, "", ""}},
         "",
         false},
        {"a suite that ran no test",
         "Running main() from test_main.cpp\nNote: Google Test filter = Suite.*\n"
         "[==========] Running 0 tests from 0 test suites.\n"
         "[==========] 0 tests from 0 test suites ran. (0 ms total)\n[  PASSED  ] 0 tests.\n",
         0,
         {},
         {},
         "ran no test",
         true},
        {"output cut short",
         kHeader + ran("A") + "[ RUN      ] Suite.B\nsome outp",
         0,
         kListed,
         {{"Suite.A", TestOutcome::Passed, "", ""},
          {"Suite.B", TestOutcome::Crashed, "", "output cut short"},
          {"Suite.C", TestOutcome::NotRun, "", ""}},
         "",
         true},
        {"a leak found at exit, every test passed",
         kHeader + ran("A") + ran("B") + ran("C") + kFooterPass +
             "\n=================================================================\n"
             "==77==ERROR: LeakSanitizer: detected memory leaks\n\n"
             "Direct leak of 64 byte(s) in 1 object(s) allocated from:\n"
             "    #0 0x1 in malloc\n\n"
             "SUMMARY: AddressSanitizer: 64 byte(s) leaked in 1 allocation(s).\n",
         1,
         kListed,
         {{"Suite.A", TestOutcome::Passed, "", ""},
          {"Suite.B", TestOutcome::Passed, "", ""},
          {"Suite.C", TestOutcome::Passed, "", ""}},
         "64 byte(s) leaked",
         true},
        {"a death test's quoted child output is not this process's",
         kHeader + ran("A") +
             "[ RUN      ] Suite.B\n"
             "[  DEATH   ] ==9==ERROR: AddressSanitizer: SEGV on unknown address\n"
             "[  DEATH   ] [ TIMEOUT ] Suite.B after 1 s\n"
             "[       OK ] Suite.B (500 ms)\n" +
             ran("C") + kFooterPass,
         0,
         kListed,
         {{"Suite.A", TestOutcome::Passed, "", ""},
          {"Suite.B", TestOutcome::Passed, "", ""},
          {"Suite.C", TestOutcome::Passed, "", ""}},
         "",
         false},
    };
}

TEST(TestRunReport, NamesEveryFailedTestAndWhy) {
    for (const ReportCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        TestSuiteRun run;
        run.suite = "Suite";
        run.log = c.log;
        run.status = c.status;
        run.listed = c.listed;
        const TestSuiteResult result = TestReportSuite(run);
        // Must hold before the loop indexes result.cases. An ASSERT leaves the whole test
        // function, so the report cases after a failing one are not tried.
        ASSERT_EQ(result.cases.size(), c.cases.size());
        for (size_t i = 0; i < c.cases.size(); ++i) {
            const Expect& e = c.cases[i];
            const TestCaseResult& got = result.cases[i];
            SCOPED_TRACE(e.name);
            EXPECT_EQ(got.name, e.name);
            EXPECT_EQ(got.outcome, e.outcome);
            if (!e.where.empty()) {
                EXPECT_EQ(got.where, e.where);
            }
            if (!e.message.empty()) {
                EXPECT_NE(got.message.find(e.message), std::string::npos) << got.message;
            }
        }
        // Unlike where and message, an empty suiteFailure is a claim: the report must give none. A
        // non-empty one need only be contained in the result.
        if (c.suiteFailure.empty()) {
            EXPECT_EQ(result.suiteFailure, "");
        } else {
            EXPECT_NE(result.suiteFailure.find(c.suiteFailure), std::string::npos)
                << result.suiteFailure;
        }
        // The overall verdict is checked apart from the cases, since a suite can fail with all of
        // its tests passed.
        EXPECT_EQ(TestReportFailed(result), c.failed);
    }
}

// Suite.B fails without a Failure line, so only its name can be reported, while Other.X carries
// its position and message on the same line. The totals add up over both suites: 3 + 2 = 5 run, 2
// + 1 = 3 passed, 1 + 1 = 2 failed.
TEST(TestRunReport, FailuresInTwoSuitesAreEachNamedWithTheCounts) {
    TestSuiteRun first{"Suite", kHeader + ran("A") + ran("B", "[  FAILED  ] ") + ran("C"), 1,
                       kListed, 1.5};
    // This log has neither header nor footer; the RUN and closing lines are enough to read the
    // cases.
    TestSuiteRun second{"Other",
                        "[ RUN      ] Other.X\n"
                        "tests/calc/x_test.cpp:7: Failure\nValue of: y\n"
                        "[  FAILED  ] Other.X (1 ms)\n"
                        "[ RUN      ] Other.Y\n[       OK ] Other.Y (1 ms)\n",
                        1,
                        {"Other.X", "Other.Y"},
                        4.0};
    const std::vector<TestSuiteResult> results = {TestReportSuite(first), TestReportSuite(second)};
    // BenchFooSmoke is a failure known only by name, with no log behind it. It gets a FAILED line
    // marked CTest but is left out of the counts of cases and suites.
    const std::string text = TestReportText(results, {"BenchFooSmoke"}, 10);
    EXPECT_NE(text.find("FAILED   Suite.B"), std::string::npos) << text;
    EXPECT_NE(text.find("FAILED   Other.X  tests/calc/x_test.cpp:7  Value of: y"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("FAILED   BenchFooSmoke (CTest)"), std::string::npos) << text;
    EXPECT_NE(text.find("cases: 5 run, 3 passed, 2 failed, 0 skipped, 0 not run; suites: 2, 2 "
                        "failed"),
              std::string::npos)
        << text;
    // The slowest suite first.
    EXPECT_NE(text.find("slowest suites: Other 4.0 s, Suite 1.5 s"), std::string::npos) << text;
    EXPECT_EQ(TestReportCasesRun(results), 5);
}

// An executable's --gtest_list_tests output: disabled cases and suites are named apart, never
// expected to run, so a suite that holds one is not reported as having left a case unrun.
TEST(TestRunReport, AListNamesDisabledCasesApartFromThoseExpectedToRun) {
    // A line without indent names a suite and ends in a dot; the indented lines below are its
    // cases. Grid/Param shows that a slash stays part of the name and that the GetParam() note
    // after a case is cut off.
    const std::string list =
        "Suite.\n"
        "  A\n"
        "  DISABLED_B\n"
        "  C\n"
        "DISABLED_Old.\n"
        "  X\n"
        "Grid/Param.\n"
        "  Case/0  # GetParam() = 1\n"
        "  Case/1  # GetParam() = 2\n";
    std::vector<std::string> disabled;
    // The map holds only what is expected to run, under full names, and the disabled cases go to
    // the second argument. A suite left with no case to run, such as DISABLED_Old, has no key in
    // the map.
    const auto bySuite = TestReportReadList(list, &disabled);
    const std::map<std::string, std::vector<std::string>> expected = {
        {"Suite", {"Suite.A", "Suite.C"}},
        {"Grid/Param", {"Grid/Param.Case/0", "Grid/Param.Case/1"}}};
    EXPECT_EQ(bySuite, expected);
    // Either part of the name can disable a case: B by its own prefix, X by that of its suite.
    EXPECT_EQ(disabled, (std::vector<std::string>{"Suite.DISABLED_B", "DISABLED_Old.X"}));

    // Feeds the list just read into a report, as a real run would. The log has only A and C; had
    // DISABLED_B stayed in the list, it would come out as NotRun.
    TestSuiteRun run{"Suite", kHeader + ran("A") + ran("C") + kFooterPass, 0, bySuite.at("Suite"),
                     1.0};
    const TestSuiteResult result = TestReportSuite(run);
    EXPECT_FALSE(TestReportFailed(result));
    // Only the two cases that ran are counted, although the header and footer of the log speak of
    // 3 tests.
    EXPECT_EQ(TestReportCasesRun({result}), 2);
}

}  // namespace

// The test run report: reads what each suite process left behind (its GoogleTest output, its exit
// status, the tests its executable lists for it) and names every test that did not pass, with its
// first failure and file:line, the test a process died in, the tests it never reached, and tests
// stopped by the watchdog. A suite that ran no test, or a process that failed with every test
// passed (a leak found at exit, an exit status), fails the suite by name.
//
// The logic works on texts, so its tests feed it logs directly; the tool reads them from the
// folder the suite runner writes (buildtools/run_suite.sh).
#pragma once

#include <map>
#include <string>
#include <vector>

// What one suite process left behind.
struct TestSuiteRun {
    std::string suite;                // "Suite" or "Prefix/Suite" for parameterised suites
    std::string log;                  // standard output and error, interleaved
    int status = 0;                   // exit status; 128 + n for a process killed by signal n
    std::vector<std::string> listed;  // "Suite.Test" names its executable lists for the suite
    double seconds = 0;               // wall time of the process
};

enum class TestOutcome { Passed, Failed, Skipped, Crashed, TimedOut, NotRun };

struct TestCaseResult {
    std::string name;     // "Suite.Test"
    TestOutcome outcome;  // what became of it
    std::string where;    // "file:line" of the first failure, when known
    std::string message;  // first line of the first failure, the sanitizer's summary, or why
};

struct TestSuiteResult {
    std::string suite;
    std::vector<TestCaseResult> cases;  // in the order they ran, then those never run
    std::string suiteFailure;           // non-empty when the suite failed as a whole
    double seconds = 0;
};

// Reads one suite's run.
TestSuiteResult TestReportSuite(const TestSuiteRun& run);

// Whether the suite or any of its cases failed (skipped tests do not).
bool TestReportFailed(const TestSuiteResult& result);

// The report over several suites: one line per failure, then the counts and the slowest suites
// (at most slowest of them). Lines of other failed CTest tests (not GoogleTest suites) are given
// as otherFailures and listed too.
std::string TestReportText(const std::vector<TestSuiteResult>& results,
                           const std::vector<std::string>& otherFailures, int slowest);

// Cases that ran (passed, failed, skipped, crashed or timed out) over all results.
int TestReportCasesRun(const std::vector<TestSuiteResult>& results);

// The "Suite.Test" names of an executable's --gtest_list_tests output, by suite. Cases and suites
// named DISABLED_... are listed but never run: they go to disabledOut when given, not to the map.
std::map<std::string, std::vector<std::string>> TestReportReadList(
    const std::string& listText, std::vector<std::string>* disabledOut = nullptr);

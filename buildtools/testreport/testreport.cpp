// The test run report: see testreport.h.
#include "buildtools/testreport/testreport.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// A string shorter than the prefix compares unequal, so short and empty lines need no length check
// by the caller.
bool startsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The test name after a GoogleTest status tag, without the " (12 ms)" or ", where ..." tail.
std::string nameAfter(const std::string& line, size_t tagLength) {
    // The tag length is 13 for the RUN, OK, FAILED and SKIPPED tags, trailing blank included. "[
    // OK ] A.B (12 ms)" gives "A.B", and so does "A.B, where ..." since the cut is at the first
    // blank or comma.
    std::string rest = line.substr(tagLength);
    const size_t cut = rest.find_first_of(" ,");
    if (cut != std::string::npos) rest.resize(cut);
    return rest;
}

// "file:line" at the start of a failure or sanitizer line, when it has one.
std::string locationOf(const std::string& text) {
    // "path/file.cpp:42: Failure", "path/file.cpp:42:7: runtime error: ...",
    // "SUMMARY: ...Sanitizer: kind path/file.cpp:42 in f()" or "... path/file.cpp:42:7".
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        // A word counts as a location when digits follow its first colon and the part before that
        // colon has a dot. "a/b.cpp:42:7:" gives "a/b.cpp:42", dropping the column, while
        // "SUMMARY:" and "error:" are passed over for want of digits.
        const size_t colon = word.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        size_t end = colon + 1;
        while (end < word.size() && std::isdigit(static_cast<unsigned char>(word[end]))) ++end;
        if (end == colon + 1) continue;
        std::string path = word.substr(0, colon);
        if (path.find('.') == std::string::npos) continue;
        return path + ":" + word.substr(colon + 1, end - colon - 1);
    }
    return {};
}

// The cases use the SIG macros because some signal numbers differ between platforms. A signal
// without a case here is reported by its number.
std::string signalName(int n) {
    switch (n) {
        case SIGABRT:
            return "SIGABRT";
        case SIGSEGV:
            return "SIGSEGV";
        case SIGKILL:
            return "SIGKILL";
        case SIGTERM:
            return "SIGTERM";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        default:
            return "signal " + std::to_string(n);
    }
}

// Why a process that stopped inside a test stopped, from its status.
std::string processEnd(int status) {
    // Follows the shell convention of 128 plus the signal number, for signals 1 to 64. Status 134
    // is signal 6, SIGABRT on Linux; status 1 gives "exited with status 1". Status 0 reaches the
    // last line when the log stops inside a test though the process reported success.
    if (status > 128 && status < 128 + 65) return "killed by " + signalName(status - 128);
    if (status != 0) return "exited with status " + std::to_string(status);
    return "output cut short";
}

const char* outcomeTag(TestOutcome o) {
    switch (o) {
        case TestOutcome::Passed:
            return "PASSED";
        case TestOutcome::Failed:
            return "FAILED";
        case TestOutcome::Skipped:
            return "SKIPPED";
        case TestOutcome::Crashed:
            return "CRASHED";
        case TestOutcome::TimedOut:
            return "TIMEOUT";
        case TestOutcome::NotRun:
            return "NOT RUN";
    }
    return "?";
}

// A test that was not run counts as a failure, so a suite that stops early cannot pass on the
// strength of the tests it did finish.
bool isFailure(TestOutcome o) {
    return o != TestOutcome::Passed && o != TestOutcome::Skipped;
}

}  // namespace

// Replays the log line by line as a small state machine: RUN opens a case, a matching end line
// closes it, and failure, timeout and sanitizer lines in between supply the details. After the
// log, a case still open is explained, listed tests without a case are added as NotRun, and last
// the suite as a whole is judged, which needs the finished case list.
TestSuiteResult TestReportSuite(const TestSuiteRun& run) {
    TestSuiteResult result;
    result.suite = run.suite;
    result.seconds = run.seconds;

    std::istringstream in(run.log);
    std::string line;
    int running = -1;      // index into result.cases of the test between RUN and its end
    bool summary = false;  // past GoogleTest's closing summary
    bool anyRun = false;
    std::string sanitizer;    // the first sanitizer report's summary
    std::string sanitizerAt;  // its location
    bool sanitizerInTest = false;
    std::string timedOut;
    // A failure's message is the first few lines after "file:line: Failure".
    int messageLines = 0;
    // Points into result.cases, which may move its elements when it grows. That is sound because a
    // line starting with "[" clears the pointer before a RUN line can append a case.
    TestCaseResult* messageOf = nullptr;

    bool haveSummary = false;
    // The first report names the fault; its SUMMARY line, when it comes, names it best.
    auto noteSanitizer = [&](const std::string& text, bool isSummary) {
        // The first report settles whether the fault belongs to a test, and later ones leave that
        // alone. Its text may be replaced once, by the first SUMMARY line; anything after that is
        // ignored.
        if (sanitizer.empty()) {
            sanitizerInTest = running >= 0;
        } else if (haveSummary || !isSummary) {
            return;
        }
        sanitizer = text;
        haveSummary = isSummary;
        const std::string at = locationOf(text);
        // A SUMMARY without a location leaves the one found in the earlier line in place.
        if (!at.empty()) sanitizerAt = at;
    };

    while (std::getline(in, line)) {
        // The carriage return must go before the tests below, which look for empty lines and for
        // ": Failure" at the very end of a line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A death test's child output, quoted by the parent: never this process's own events.
        if (startsWith(line, "[  DEATH   ]")) continue;
        if (messageOf && messageLines > 0) {
            // An empty line or a GoogleTest tag ends the message early. The line is not consumed
            // here but goes on to the checks below, since it may be the end line of the test.
            if (line.empty() || startsWith(line, "[")) {
                messageOf = nullptr;
            } else {
                std::string& m = messageOf->message;
                if (!m.empty()) m += " | ";
                const size_t first = line.find_first_not_of(' ');
                // Message lines are joined into one without their indentation: "Expected
                // equality:", "  a", "  b" becomes "Expected equality: | a | b".
                m += first == std::string::npos ? line : line.substr(first);
                if (--messageLines == 0) messageOf = nullptr;
                continue;
            }
        }
        if (startsWith(line, "[ TIMEOUT ] ")) {
            timedOut = line.substr(12);
            continue;
        }
        // Stands before the summary check because sanitizers can report while the process exits,
        // as for leaks, after GoogleTest has printed its closing lines.
        if (line.find("==ERROR: ") != std::string::npos || startsWith(line, "SUMMARY: ") ||
            line.find(": runtime error: ") != std::string::npos ||
            startsWith(line, "WARNING: ThreadSanitizer:")) {
            const size_t error = line.find("==ERROR: ");
            // Skips the process number in front: "==71==ERROR: AddressSanitizer: ..." is kept from
            // "AddressSanitizer" on.
            noteSanitizer(error != std::string::npos ? line.substr(error + 9) : line,
                          startsWith(line, "SUMMARY: "));
            continue;
        }
        // The closing summary lists the failed tests again under the same FAILED tag, so result
        // lines past it are not read as events.
        if (summary) continue;
        if (startsWith(line, "[==========] ") && line.find(" ran.") != std::string::npos) {
            summary = true;
            continue;
        }
        if (startsWith(line, "[ RUN      ] ")) {
            anyRun = true;
            // A case starts out as Crashed and keeps that outcome unless an end line or the check
            // after the loop changes it.
            result.cases.push_back({nameAfter(line, 13), TestOutcome::Crashed, {}, {}});
            running = static_cast<int>(result.cases.size()) - 1;
            continue;
        }
        const bool ok = startsWith(line, "[       OK ] ");
        const bool failed = startsWith(line, "[  FAILED  ] ");
        const bool skipped = startsWith(line, "[  SKIPPED ] ");
        if ((ok || failed || skipped) && running >= 0) {
            TestCaseResult& c = result.cases[running];
            // An end line naming another test is ignored, and the running test stays open.
            if (nameAfter(line, 13) == c.name) {
                c.outcome = ok        ? TestOutcome::Passed
                            : skipped ? TestOutcome::Skipped
                                      : TestOutcome::Failed;
                // A failure recorded earlier in a passing test cannot happen; a skipped test
                // keeps the reason GoogleTest printed.
                if (ok) c.where.clear(), c.message.clear();
                running = -1;
                messageOf = nullptr;
            }
            continue;
        }
        // "file:line: Failure" (or "unknown file: Failure" for an exception), then its message.
        if (running >= 0 && line.size() > 9 && line.compare(line.size() - 9, 9, ": Failure") == 0) {
            TestCaseResult& c = result.cases[running];
            // Only the first failure of a test is recorded; its message takes up to three of the
            // lines that follow.
            if (c.where.empty() && c.message.empty()) {
                c.where = line.substr(0, line.size() - 9);
                messageOf = &c;
                messageLines = 3;
            }
            continue;
        }
    }

    // The test the process was in when it stopped.
    if (running >= 0) {
        TestCaseResult& c = result.cases[running];
        // The blank after the name keeps a timeout of "A.B2" from being charged to "A.B". What
        // follows the blank becomes the message. A timeout outranks a sanitizer report, and that
        // outranks the bare exit status.
        if (!timedOut.empty() && startsWith(timedOut, (c.name + " ").c_str())) {
            c.outcome = TestOutcome::TimedOut;
            c.message = timedOut.substr(c.name.size() + 1);
        } else if (!sanitizer.empty()) {
            c.outcome = TestOutcome::Crashed;
            c.where = sanitizerAt;
            c.message = sanitizer;
        } else {
            c.outcome = TestOutcome::Crashed;
            c.message = processEnd(run.status);
        }
    }

    // Listed tests that never started.
    std::vector<std::string> seen;
    // The names are collected before NotRun cases are appended, so the search below covers just
    // the tests that started.
    for (const TestCaseResult& c : result.cases) seen.push_back(c.name);
    // Empty when no test was open at the end of the log; the cases added below then say "never
    // started" instead of naming a culprit.
    std::string endedIn = running >= 0 ? result.cases[running].name : std::string();
    for (const std::string& name : run.listed) {
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        result.cases.push_back(
            {name,
             TestOutcome::NotRun,
             {},
             endedIn.empty() ? "never started" : "the suite's process ended in " + endedIn});
    }

    bool caseFailed = false;
    for (const TestCaseResult& c : result.cases)
        if (isFailure(c.outcome)) caseFailed = true;
    // A suite that ran nothing fails even with status 0. With status 139 on Linux the text is "ran
    // no test (killed by SIGSEGV)".
    if (!anyRun) {
        result.suiteFailure = "ran no test";
        if (run.status != 0) result.suiteFailure += " (" + processEnd(run.status) + ")";
    } else if (!sanitizer.empty() && !sanitizerInTest) {
        result.suiteFailure = sanitizer + " (after its tests)";
    } else if (run.status != 0 && !caseFailed) {
        // Reached only when no case explains the bad status. When a case has failed, a nonzero
        // status is expected and adds nothing.
        result.suiteFailure = processEnd(run.status) + " with every test passed";
    }
    return result;
}

// True for a suite-level failure even if each case passed, as when the process dies after its last
// test.
bool TestReportFailed(const TestSuiteResult& result) {
    if (!result.suiteFailure.empty()) return true;
    for (const TestCaseResult& c : result.cases)
        if (isFailure(c.outcome)) return true;
    return false;
}

// Skipped, crashed and timed-out cases count as run, so the result equals the passed, failed and
// skipped totals of the report added together.
int TestReportCasesRun(const std::vector<TestSuiteResult>& results) {
    int n = 0;
    for (const TestSuiteResult& r : results)
        for (const TestCaseResult& c : r.cases)
            if (c.outcome != TestOutcome::NotRun) ++n;
    return n;
}

// Prints a line for each suite failure and each case that neither passed nor was skipped, then the
// totals, then the slowest suites if slowest is above 0. The failures handed in separately get
// their own lines and count, outside the case totals.
std::string TestReportText(const std::vector<TestSuiteResult>& results,
                           const std::vector<std::string>& otherFailures, int slowest) {
    std::ostringstream out;
    int passed = 0, failed = 0, skipped = 0, notRun = 0, suitesFailed = 0;
    for (const TestSuiteResult& r : results) {
        if (TestReportFailed(r)) ++suitesFailed;
        if (!r.suiteFailure.empty())
            out << "SUITE    " << r.suite << ": " << r.suiteFailure << "\n";
        for (const TestCaseResult& c : r.cases) {
            switch (c.outcome) {
                case TestOutcome::Passed:
                    ++passed;
                    // In the switch, continue moves on to the next case without printing, while
                    // break falls out to the printing below.
                    continue;
                case TestOutcome::Skipped:
                    ++skipped;
                    continue;
                case TestOutcome::NotRun:
                    ++notRun;
                    break;
                // Failed, Crashed and TimedOut share one total; the tag on the line still tells
                // them apart.
                default:
                    ++failed;
                    break;
            }
            std::string tag = outcomeTag(c.outcome);
            // Pads to the width of the literal "SUITE    " and "FAILED   " prefixes, so names line
            // up in one column.
            tag.resize(9, ' ');
            out << tag << c.name;
            if (!c.where.empty()) out << "  " << c.where;
            if (!c.message.empty()) out << "  " << c.message;
            out << "\n";
        }
    }
    for (const std::string& other : otherFailures) out << "FAILED   " << other << " (CTest)\n";
    out << "cases: " << TestReportCasesRun(results) << " run, " << passed << " passed, " << failed
        << " failed, " << skipped << " skipped, " << notRun
        << " not run; suites: " << results.size() << ", " << suitesFailed << " failed";
    if (!otherFailures.empty()) out << "; other tests failed: " << otherFailures.size();
    out << "\n";
    if (slowest > 0 && !results.empty()) {
        std::vector<const TestSuiteResult*> order;
        for (const TestSuiteResult& r : results) order.push_back(&r);
        // The sort works on pointers, leaving the caller's vector in order, and being stable keeps
        // suites with equal times in their given order.
        std::stable_sort(order.begin(), order.end(),
                         [](auto* a, auto* b) { return a->seconds > b->seconds; });
        out << "slowest suites:";
        for (int i = 0; i < slowest && i < static_cast<int>(order.size()); ++i) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f", order[i]->seconds);
            out << (i ? ", " : " ") << order[i]->suite << " " << seconds << " s";
        }
        out << "\n";
    }
    return out.str();
}

namespace {

// GoogleTest lists DISABLED_ tests but does not run them by default. Passed on as listed tests
// they would come out as NotRun, which counts as a failure.
bool disabledCase(const std::string& suite, const std::string& name) {
    return suite.rfind("DISABLED_", 0) == 0 || name.rfind("DISABLED_", 0) == 0;
}

}  // namespace

// Reads GoogleTest's test list, where a suite stands unindented with a closing dot and its cases
// follow indented. "PointTest." then "  Moves" gives "PointTest.Moves" under the key "PointTest".
// Disabled cases go to disabledOut, which may be null, and are left out of the map.
std::map<std::string, std::vector<std::string>> TestReportReadList(
    const std::string& listText, std::vector<std::string>* disabledOut) {
    std::map<std::string, std::vector<std::string>> bySuite;
    std::istringstream in(listText);
    std::string line, suite;
    while (std::getline(in, line)) {
        // A parameterised case is followed by "  # GetParam() = ...".
        const size_t hash = line.find("  #");
        // The same cut removes the type comment after the name of a typed suite. It must come
        // before the trimming, so that the closing dot ends up last.
        if (hash != std::string::npos) line.resize(hash);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        // With blank lines gone and trailing blanks trimmed, line[0] exists and the search for a
        // non-blank below finds one.
        if (line.empty()) continue;
        // Any other unindented line, such as a banner from the test's main, is also taken as a
        // suite name. It leaves no trace, because a map entry is made only when a case is added.
        if (line[0] != ' ') {
            suite = line.back() == '.' ? line.substr(0, line.size() - 1) : line;
            continue;
        }
        const std::string name = line.substr(line.find_first_not_of(' '));
        if (disabledCase(suite, name)) {
            if (disabledOut) disabledOut->push_back(suite + "." + name);
            continue;
        }
        bySuite[suite].push_back(suite + "." + name);
    }
    return bySuite;
}

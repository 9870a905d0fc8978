// dvtestreport <output folder> [options]
// Reads what each suite process left in the output folder (<key>.meta, <key>.log; see
// buildtools/run_suite.sh), prints every failed test by name, the counts and the slowest suites,
// and exits 1 when anything failed. Options:
//   --ctest-failed <file>  CTest's list of failed tests, so that failures of tests that are not
//                          GoogleTest suites (benchmark smoke runs) are listed too
//   --expect-all <folder>  the executables' test lists: every listed test must have run
//   --extra-cpu <kind>=<s> CPU seconds to add to a kind's phase (the window suites' displays)
//   --phases <file>        append each kind's wall span and CPU seconds to the phase table
//   --slowest <n>          how many of the slowest suites to name (10)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "buildtools/testreport/testreport.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: dvtestreport <output folder> [--ctest-failed <file>] [--slowest N]\n";
        return 2;
    }
    const fs::path folder = argv[1];
    std::string ctestFailed, expectAll, phases;
    std::map<std::string, double> extraCpu;
    int slowest = 10;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--ctest-failed") ctestFailed = v;
        if (a == "--expect-all") expectAll = v;
        if (a == "--phases") phases = v;
        if (a == "--slowest") slowest = std::atoi(v.c_str());
        if (a == "--extra-cpu" && v.find('=') != std::string::npos)
            extraCpu[v.substr(0, v.find('='))] += std::atof(v.substr(v.find('=') + 1).c_str());
    }
    // Per kind of suite (unit, ui, tsan): the first start, the last end and the CPU seconds.
    struct KindTimes {
        double start = 0, end = 0, cpu = 0;
        int suites = 0;
        bool failed = false;
    };
    std::map<std::string, KindTimes> kinds;

    std::vector<fs::path> metas;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".meta") metas.push_back(entry.path());
    std::sort(metas.begin(), metas.end());

    std::map<std::string, std::map<std::string, std::vector<std::string>>> lists;
    std::vector<TestSuiteResult> results;
    std::set<std::string> suites;
    for (const fs::path& meta : metas) {
        TestSuiteRun run;
        run.status = -1;
        std::string list, kind = "unit";
        double start = 0, end = 0, cpu = 0;
        std::istringstream in(readFile(meta));
        std::string line;
        while (std::getline(in, line)) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "suite") run.suite = value;
            if (key == "list") list = value;
            if (key == "status") run.status = std::atoi(value.c_str());
            if (key == "kind") kind = value;
            if (key == "start") start = std::atof(value.c_str());
            if (key == "end") end = std::atof(value.c_str());
            if (key == "cpu") cpu = std::atof(value.c_str());
        }
        run.seconds = end > start ? end - start : 0;
        fs::path log = meta;
        log.replace_extension(".log");
        run.log = readFile(log);
        // A runner stopped before it recorded the status (CTest's own timeout kills it).
        if (run.status < 0) {
            run.status = 128 + 9;
            run.log += "\n(the suite runner recorded no exit status)\n";
        }
        if (!list.empty()) {
            if (!lists.count(list)) lists[list] = TestReportReadList(readFile(list));
            run.listed = lists[list][run.suite];
        }
        suites.insert(run.suite);
        results.push_back(TestReportSuite(run));
        KindTimes& k = kinds[kind];
        if (start > 0 && (k.suites == 0 || start < k.start)) k.start = start;
        if (end > k.end) k.end = end;
        k.cpu += cpu;
        ++k.suites;
        if (TestReportFailed(results.back())) k.failed = true;
    }

    std::vector<std::string> others;
    if (!ctestFailed.empty()) {
        std::istringstream in(readFile(ctestFailed));
        std::string line;
        while (std::getline(in, line)) {
            const size_t colon = line.find(':');
            std::string name = colon == std::string::npos ? line : line.substr(colon + 1);
            if (name.empty()) continue;
            // A suite's own test is named "Suite.*"; it is reported above when it left a record.
            if (name.size() > 2 && name.compare(name.size() - 2, 2, ".*") == 0 &&
                suites.count(name.substr(0, name.size() - 2)))
                continue;
            others.push_back(name);
        }
    }

    std::string text = TestReportText(results, others, slowest);
    bool failed = !others.empty();
    // Every test the executables list must have run: a suite that was never started (its
    // executable failed to list, CTest stopped) would otherwise go unseen.
    if (!expectAll.empty()) {
        int listed = 0;
        std::vector<std::string> off;
        for (const auto& entry : fs::directory_iterator(expectAll, ec))
            for (const auto& [suite, names] : TestReportReadList(readFile(entry.path()), &off))
                listed += static_cast<int>(names.size());
        const int run = TestReportCasesRun(results);
        text += "listed by the executables: " + std::to_string(listed) + " cases\n";
        for (const std::string& name : off) text += "DISABLED " + name + "\n";
        if (run != listed) {
            text += "FAILED   " + std::to_string(listed - run) + " listed cases did not run\n";
            failed = true;
        }
    }
    std::cout << text;
    std::ofstream(folder / "report.txt") << text;
    if (!phases.empty()) {
        static const std::map<std::string, std::string> names = {
            {"unit", "unit suites"}, {"ui", "window suites"}, {"tsan", "tsan suites"}};
        std::ofstream out(phases, std::ios::app);
        for (const auto& [kind, k] : kinds) {
            char line[256];
            std::snprintf(line, sizeof line, "phase\t%s (%d)\t%.1f\t%.1f\t%d\n",
                          names.count(kind) ? names.at(kind).c_str() : kind.c_str(), k.suites,
                          k.end - k.start, k.cpu + extraCpu[kind], k.failed ? 1 : 0);
            out << line;
        }
    }
    for (const TestSuiteResult& r : results) failed = failed || TestReportFailed(r);
    return failed ? 1 : 0;
}

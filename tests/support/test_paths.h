// Where tests find the source tree's fixtures and put their output. Both are found at run time,
// never compiled in, so no object file holds the checkout's path and clones at other paths share
// the compiler cache: the build folder is the nearest folder above the test executable holding
// CMakeCache.txt, and the cache names the source folder. DV_SOURCE_DIR and DV_TEST_OUTPUT_DIR,
// when set, take precedence.
#pragma once

#include <string>

namespace dvtest {

// `relative` (a path from the repository root, e.g. "tests/golden") under the source root.
std::string SourcePath(const std::string& relative);
// `relative` (a path from the build folder, e.g. "app/Dorvane Help") under the build folder.
std::string BuildPath(const std::string& relative);
// The folder tests write their output to, created when missing: the suite's own scratch folder
// when the test runner names one (DV_TEST_OUTPUT_DIR), else test-output in the build folder.
std::string OutputDir();

}  // namespace dvtest

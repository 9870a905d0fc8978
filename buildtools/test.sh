#!/usr/bin/env bash
# Sets up, builds the fuzz targets and the sanitized test configuration, and runs every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

bash "$DV_ROOT/buildtools/setup.sh"
# The libFuzzer targets first (clang, build/fuzz): CTest runs them from the test configuration.
fuzzdir="$DV_ROOT/build/fuzz"
dv_configure "$fuzzdir" -DDV_FUZZ_BUILD=ON -DCMAKE_BUILD_TYPE= \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
cmake --build "$fuzzdir" -j "$DV_JOBS"
dir="$DV_ROOT/build/test"
dv_configure "$dir" -DDV_TEST_BUILD=ON -DCMAKE_BUILD_TYPE=
cmake --build "$dir" -j "$DV_JOBS"
status=0
(cd "$dir" && ctest --output-on-failure -j "$DV_JOBS" -LE ui "$@") || status=$?
# The window suites, one at a time, in one virtual display.
bash "$DV_ROOT/buildtools/ui_tests.sh" "$dir" "$@" || status=$?

# The threaded suites again under ThreadSanitizer: only their executable is built there. A report
# stops the run (halt_on_error) and fails the command.
tsan="$DV_ROOT/build/tsan"
dv_configure "$tsan" -DDV_TEST_BUILD=ON -DDV_TSAN=ON -DCMAKE_BUILD_TYPE=
cmake --build "$tsan" -j "$DV_JOBS" --target test_threads
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
if ! out=$("$tsan/tests/threads/test_threads" 2>&1); then
  # Some hosts randomise more address bits than the sanitizer's memory layout allows.
  if grep -q "unexpected memory mapping" <<<"$out"; then
    setarch "$(uname -m)" -R "$tsan/tests/threads/test_threads" || status=1
  else
    echo "$out"
    status=1
  fi
else
  echo "ThreadSanitizer: the threaded suites ran without a report"
fi

# Layout is checked after the tests, so a badly laid out file still gets its test results.
if ! bash "$DV_ROOT/buildtools/format.sh"; then
  echo "test: files above are not laid out as .clang-format says; run bash buildtools/format.sh --fix"
  status=1
fi
exit $status

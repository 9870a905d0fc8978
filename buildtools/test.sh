#!/usr/bin/env bash
# Sets up, builds the sanitized test configuration, and runs every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

bash "$DV_ROOT/buildtools/setup.sh"
dir="$DV_ROOT/build/test"
dv_configure "$dir" -DDV_TEST_BUILD=ON -DCMAKE_BUILD_TYPE=
cmake --build "$dir" -j "$DV_JOBS"
status=0
(cd "$dir" && ctest --output-on-failure -j "$DV_JOBS" "$@") || status=$?
# Layout is checked after the tests, so a badly laid out file still gets its test results.
if ! bash "$DV_ROOT/buildtools/format.sh"; then
  echo "test: files above are not laid out as .clang-format says; run bash buildtools/format.sh --fix"
  status=1
fi
exit $status

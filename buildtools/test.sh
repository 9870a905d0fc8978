#!/usr/bin/env bash
# Sets up, builds the sanitized test configuration (build/test) and runs every test: each
# GoogleTest suite in a process of its own, the unit suites beside the window suites, which spread
# over DV_UI_DISPLAYS virtual displays (default DV_JOBS, at most 4), one suite per display at a
# time; then the threaded suites under ThreadSanitizer (build/tsan) and the layout check. Every
# failed test is reported by name at the end, then the phase table (build/ci_times.txt).
# Arguments go to both ctest runs: bash buildtools/test.sh -R Suite
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
source "$DV_ROOT/buildtools/phases.sh"

dv_phases_begin "$DV_ROOT/build/ci_phases_test.tsv"
rm -f "$DV_ROOT/build/ci_phases_fuzz.tsv"
status=0

dv_phase "set-up" bash "$DV_ROOT/buildtools/setup.sh" || dv_phases_finish 1

dir="$DV_ROOT/build/test"
dv_configure "$dir" -DDV_TEST_BUILD=ON -DCMAKE_BUILD_TYPE= || dv_phases_finish 1
dv_phase "build: test" cmake --build "$dir" -j "$DV_JOBS" || dv_phases_finish 1

# The virtual displays of the window suites, each numbered by the server itself (-displayfd), so
# that runs side by side never race for a number.
displays=${DV_UI_DISPLAYS:-$DV_JOBS}
if ! [[ "$displays" =~ ^[1-9][0-9]*$ ]]; then displays=$DV_JOBS; fi
if [ "$displays" -gt 4 ]; then displays=4; fi
scratch=$(mktemp -d)
xvfb_pids=()
cleanup() {
  for pid in "${xvfb_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
ids=()
for ((i = 0; i < displays; i++)); do
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display$i" \
    >"$scratch/xvfb$i.log" 2>&1 &
  xvfb_pids+=($!)
done
for ((i = 0; i < displays; i++)); do
  for ((t = 0; t < 200; t++)); do
    [ -s "$scratch/display$i" ] && break
    sleep 0.05
  done
  id=$(tr -dc '0-9' <"$scratch/display$i")
  if [ -z "$id" ]; then
    echo "test: a virtual display did not start:"
    cat "$scratch/xvfb$i.log"
    dv_phases_finish 1
  fi
  ids+=("$id")
done
spec="$scratch/displays.json"
{
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"displays": ['
  for ((i = 0; i < ${#ids[@]}; i++)); do
    [ "$i" -gt 0 ] && printf ', '
    printf '{"id": "%s", "slots": 1}' "${ids[$i]}"
  done
  printf ']}]}\n'
} >"$spec"
echo "test: window suites on displays :${ids[*]}"

# Every suite's output goes to build/test/test-output (see buildtools/run_suite.sh).
rm -rf "$dir/test-output" "$dir/Testing/Temporary/LastTestsFailed.log"
mkdir -p "$dir/test-output"
(cd "$dir" && dv_phase "tests" ctest --output-on-failure -j "$DV_JOBS" --resource-spec-file "$spec" \
  "$@") || status=1
# The servers' own CPU time belongs to the window suites.
ticks=$(getconf CLK_TCK)
xvfb_cpu=0
for pid in "${xvfb_pids[@]}"; do
  if [ -r "/proc/$pid/stat" ]; then
    xvfb_cpu=$(awk -v t="$ticks" -v s="$xvfb_cpu" '{ printf "%.1f", s + ($14 + $15) / t }' \
      "/proc/$pid/stat")
  fi
done
cleanup
trap - EXIT
expect=()
[ "$#" -eq 0 ] && expect=(--expect-all "$dir/test-lists")
if ! "$dir/buildtools/testreport/dvtestreport" "$dir/test-output" \
  --ctest-failed "$dir/Testing/Temporary/LastTestsFailed.log" "${expect[@]}" \
  --extra-cpu "ui=$xvfb_cpu" --phases "$DV_PHASES_FILE"; then
  status=1
fi

# The threaded suites again under ThreadSanitizer: only their executable is built there.
tsan="$DV_ROOT/build/tsan"
if dv_configure "$tsan" -DDV_TEST_BUILD=ON -DDV_TSAN=ON -DCMAKE_BUILD_TYPE= &&
  dv_phase "build: tsan" cmake --build "$tsan" -j "$DV_JOBS" --target test_threads; then
  rm -rf "$tsan/test-output" "$tsan/Testing/Temporary/LastTestsFailed.log"
  mkdir -p "$tsan/test-output"
  (cd "$tsan" && dv_phase "tsan suites" ctest --output-on-failure -j "$DV_JOBS" -L tsan "$@") ||
    status=1
  "$dir/buildtools/testreport/dvtestreport" "$tsan/test-output" \
    --ctest-failed "$tsan/Testing/Temporary/LastTestsFailed.log" || status=1
else
  status=1
fi

# Layout is checked after the tests, so a badly laid out file still gets its test results.
if ! dv_phase "layout check" bash "$DV_ROOT/buildtools/format.sh"; then
  echo "test: files above are not laid out as .clang-format says; run bash buildtools/format.sh --fix"
  status=1
fi
dv_phases_finish $status

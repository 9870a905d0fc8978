#!/usr/bin/env bash
# Runs one GoogleTest suite of a test executable in a process of its own, as CTest's test
# "<Suite>.*" (see buildtools/suites.cmake):
#   run_suite.sh <executable> <Suite> <list file> <output folder> <unit|ui>
# The suite's output goes to <output folder>/<key>.log, GoogleTest's XML to <key>.xml, and what
# the report needs (suite, list file, exit status, times) to <key>.meta; <key> is the suite's name
# with '/' as '_', after the executable's name (two executables may hold suites of one name). Each
# run gets fresh XDG folders (<key>.home) and a scratch folder of its own for the files its tests
# write (<key>.files, the tests' output folder), so that suites running side by side never remove
# each other's files; both are removed after a pass and kept after a failure. A window suite
# takes its display from the CTest resource it was given (one of the displays buildtools/test.sh
# started), else from DISPLAY.
set -u
exe=$1
suite=$2
list=$3
out=$4
kind=$5
key="$(basename "$exe").${suite//\//_}"
mkdir -p "$out"
meta="$out/$key.meta"
log="$out/$key.log"
home="$out/$key.home"
files="$out/$key.files"
rm -rf "$home" "$files" "$out/$key.xml"
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime" "$files"
chmod 700 "$home/runtime"
printf 'suite=%s\nkind=%s\nexe=%s\nlist=%s\n' "$suite" "$kind" "$exe" "$list" >"$meta"

export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/runtime"
export DV_TEST_OUTPUT_DIR="$files"
if [ "$kind" = ui ]; then
  # CTEST_RESOURCE_GROUP_0_DISPLAYS is "id:<display number>,slots:1".
  if [ -n "${CTEST_RESOURCE_GROUP_0_DISPLAYS:-}" ]; then
    id=${CTEST_RESOURCE_GROUP_0_DISPLAYS#id:}
    export DISPLAY=":${id%%,*}"
  fi
  if [ -z "${DISPLAY:-}" ]; then
    echo "run_suite: $suite needs a display: run it through buildtools/test.sh, or set DISPLAY"
    exit 1
  fi
  unset WAYLAND_DISPLAY
  export GDK_BACKEND=x11 GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
fi

run() {
  "$@" --gtest_filter="$suite.*" --gtest_output="xml:$out/$key.xml" >"$log" 2>&1
}
start=$(date +%s.%N)
run "$exe"
status=$?
# Some hosts randomise more address bits than ThreadSanitizer's memory layout allows.
if [ "$status" -ne 0 ] && [ "$kind" = tsan ] && grep -q "unexpected memory mapping" "$log"; then
  run setarch "$(uname -m)" -R "$exe"
  status=$?
fi
end=$(date +%s.%N)
# CPU seconds of the suite's process (this shell's children), for the phase table. `times` runs
# in this shell: in a pipe it would count a new shell's children.
times >"$out/$key.times"
cpu=$(awk 'NR == 2 {
    n = split($0, t, " "); s = 0
    for (i = 1; i <= n; i++) { split(t[i], p, "m"); sub("s", "", p[2]); s += p[1] * 60 + p[2] }
    printf "%.2f", s }' "$out/$key.times")
rm -f "$out/$key.times"
printf 'status=%s\nstart=%s\nend=%s\ncpu=%s\n' "$status" "$start" "$end" "$cpu" >>"$meta"

if [ "$status" -eq 0 ] && ! grep -q '^\[ RUN      \]' "$log"; then
  echo "run_suite: $suite ran no test"
  status=1
fi
if [ "$status" -eq 0 ]; then
  rm -rf "$home" "$files"
  exit 0
fi
# What CTest shows of a failure: the end of the suite's output; the whole of it stays in the log.
echo "run_suite: $suite failed (status $status); its output: $log; its folders: $home, $files"
tail -n 150 "$log"
exit "$status"

#!/usr/bin/env bash
# A long seeded sweep through the real shell (the test build, sanitized), inside its own Xvfb
# display with the toolkit kept away from the user's desktop settings.
#   bash buildtools/sweep.sh build/test [first-seed [last-seed [steps]]]   seeds 1..20, 200 steps
#   bash buildtools/sweep.sh build/test --replay script.txt               one script, step by step
#   bash buildtools/sweep.sh build/test --shrink script.txt               the shortest that fails so
# A failing seed prints its log and the shortest script that fails the same way. A run that dies
# (a sanitizer's report ends the process) leaves its logged steps in sweep-<seed>.txt, which is
# then shrunk, each replay in a fresh process.
set -euo pipefail
dir="$(cd "$1" && pwd)"
shift
exe="$dir/tests/app/test_shell_ui"
[ -x "$exe" ] || { echo "no $exe: build the test_shell_ui target first" >&2; exit 2; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"

run() {
  env -u DISPLAY -u WAYLAND_DISPLAY \
    GDK_BACKEND=x11 GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
    XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
    XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
}

shrink() {
  DV_SWEEP_SHRINK="$(realpath "$1")" run "$exe" --gtest_filter=ShellSweepUi.ShrinksAScriptFromAFile
}

case "${1:-}" in
  --replay)
    DV_SWEEP_SCRIPT="$(realpath "$2")" run "$exe" --gtest_filter=ShellSweepUi.ReplaysAScriptFromAFile
    exit
    ;;
  --shrink)
    shrink "$2"
    exit
    ;;
esac

first="${1:-1}"
last="${2:-20}"
steps="${3:-200}"
log="$scratch/sweep.log"
status=0
DV_SWEEP_FIRST="$first" DV_SWEEP_LAST="$last" DV_SWEEP_STEPS="$steps" \
  run "$exe" --gtest_filter=ShellSweepUi.LongSweep >"$log" 2>&1 || status=$?
grep -E '^(seed [0-9]+:|shrunk script|the failure|  )|Failure|SUMMARY:' "$log" || true
if [ "$status" -ne 0 ] && ! grep -q '^seed [0-9]*: step' "$log"; then
  # The process died inside a step: the steps of its last seed, the dying one last.
  seed="$(grep '^sweep seed: ' "$log" | tail -n 1 | cut -d' ' -f3)"
  script="sweep-${seed:-unknown}.txt"
  awk '/^sweep seed: /{n=0; delete s} /^sweep step: /{s[++n]=substr($0, 13)} END{for(i=1;i<=n;i++) print s[i]}' \
    "$log" >"$script"
  echo "seed ${seed:-?} died after $(wc -l <"$script") steps; its script is in $script"
  tail -n 40 "$log"
  shrink "$script"
fi
exit "$status"

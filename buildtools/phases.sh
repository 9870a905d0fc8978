# Sourced by test.sh and fuzz.sh: times each phase of a run in wall and CPU seconds.
#   dv_phases_begin <file>      start a phase file (build/ci_phases_<run>.tsv), noting the cache
#   dv_phase <name> <command...> run the command (an executable, not a function) as one phase;
#                               returns its status
#   dv_phase_record <name> <wall> <cpu> <status>   a phase measured elsewhere
#   dv_phases_end               note the compiler cache's hits and misses since the start
# `bash buildtools/ci_times` prints the table of the last runs.

dv_ccache_counts() {
  # "<hits> <misses>" of the compiler cache in use, or "- -" without one.
  if command -v ccache >/dev/null 2>&1; then
    ccache --print-stats 2>/dev/null | awk -F'\t' '
      $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { h += $2 }
      $1 == "cache_miss" { m += $2 }
      END { print h + 0, m + 0 }'
  else
    echo "- -"
  fi
}

dv_phases_begin() {
  DV_PHASES_FILE=$1
  mkdir -p "$(dirname "$DV_PHASES_FILE")"
  read -r DV_CACHE_HITS0 DV_CACHE_MISSES0 <<<"$(dv_ccache_counts)"
  printf 'run\t%s\tcores %s\tDV_JOBS %s\n' "$(date -u '+%Y-%m-%d %H:%M:%S UTC')" \
    "$(nproc)" "$DV_JOBS" >"$DV_PHASES_FILE"
}

dv_phase_record() {
  printf 'phase\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" >>"$DV_PHASES_FILE"
}

dv_phase() {
  local name=$1
  shift
  local cpu_file start end status=0
  cpu_file=$(mktemp)
  start=$(date +%s.%N)
  # The child shell's `times` gives the CPU time of everything it waited for: the command and
  # every process under it.
  DV_CPU_FILE=$cpu_file bash -c '"$@"; status=$?; times >"$DV_CPU_FILE"; exit $status' dv_phase \
    "$@" || status=$?
  end=$(date +%s.%N)
  local cpu
  cpu=$(awk 'NR == 2 {
      n = split($0, t, " "); s = 0
      for (i = 1; i <= n; i++) { split(t[i], p, "m"); sub("s", "", p[2]); s += p[1] * 60 + p[2] }
      printf "%.1f", s }' "$cpu_file")
  rm -f "$cpu_file"
  dv_phase_record "$name" "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')" \
    "${cpu:-0}" "$status"
  return $status
}

dv_phases_end() {
  local hits misses
  read -r hits misses <<<"$(dv_ccache_counts)"
  if [ "$hits" != "-" ] && [ "${DV_CACHE_HITS0:--}" != "-" ]; then
    printf 'cache\t%s\t%s\n' "$((hits - DV_CACHE_HITS0))" "$((misses - DV_CACHE_MISSES0))" \
      >>"$DV_PHASES_FILE"
  fi
}

# Ends the record, prints the phase table (buildtools/ci_times) and exits with the status given.
dv_phases_finish() {
  dv_phases_end
  bash "$DV_ROOT/buildtools/ci_times"
  exit "$1"
}

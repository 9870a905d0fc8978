#!/usr/bin/env bash
# Writes key_<id>.png beside this script from the pictures of keys.txt: each picture becomes a
# plain PBM and then a one-bit greyscale PNG without time stamps, so the same text gives the same
# bytes. Needs ImageMagick's convert.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v dir="$work" '
  function finish() {
    if (id == "") return
    if (rows != 14) { printf "picture %s has %d rows, not 14\n", id, rows > "/dev/stderr"; exit 1 }
    close(out)
    id = ""
  }
  /^#/ || /^$/ { next }
  /^key / { finish(); id = $2; rows = 0; out = dir "/key_" id ".pbm"; print "P1\n14 14" > out; next }
  {
    if (id == "" || length($0) != 14 || $0 !~ /^[#.]+$/) {
      printf "bad line %d: %s\n", NR, $0 > "/dev/stderr"; exit 1
    }
    line = ""
    for (i = 1; i <= 14; ++i) line = line (substr($0, i, 1) == "#" ? "1 " : "0 ")
    print line > out
    ++rows
  }
  END { finish() }
' keys.txt
rm -f key_*.png
for pbm in "$work"/key_*.pbm; do
  convert "$pbm" -strip -define png:exclude-chunks=date,time -depth 1 -type bilevel \
    "$(basename "${pbm%.pbm}").png"
done

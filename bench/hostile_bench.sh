#!/usr/bin/env bash
# Time and peak memory of drops of hostile archives (tests/support/hostile_archives.py), each a
# whole-process drop run (settings: bypass on, flash 0) onto a new collection; the median of
# --runs runs, the largest peak resident memory of them (/usr/bin/time), and how the run ended:
#
#   gzip-name       a gzip stream whose header's file-name field is 400 MB
#   7z-20M          a 7z whose header lists 20 million files (12 KiB)
#   7z-1M           a 7z whose header lists 1 million files (within the budget)
#   zip-100k, 7z-100k, tgz-100k
#                   100,000 empty .pgn members as a zip, a 7z and a tar.gz
#
#   bench/hostile_bench.sh [BINARY] [--runs N] [--cases "..."] [--dir DIR]
#
# BINARY defaults to build/default/amassor; DIR to /tmp/amassor-hostile (its 400 MB input is
# removed at the end). Needs python3 and /usr/bin/time.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
binary="$root/build/default/amassor"
runs=3
dir=/tmp/amassor-hostile
cases="gzip-name 7z-20M 7z-1M zip-100k 7z-100k tgz-100k"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --cases) cases=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) binary=$1; shift ;;
  esac
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package: time)" >&2; exit 1; }
[ -x "$binary" ] || { echo "no program at $binary (build it first)" >&2; exit 1; }
make=(python3 "$root/tests/support/hostile_archives.py")
settings="$(dirname "$binary")/bench/bench_make_settings"
[ -x "$settings" ] || { echo "no $settings (build the default preset)" >&2; exit 1; }

mkdir -p "$dir/prog"
cp "$binary" "$dir/prog/amassor"
"$settings" "$dir/prog/Amassor.INI" dst.pgn 0

input() {
  case "$1" in
    gzip-name) echo "$dir/name.gz"; [ -f "$dir/name.gz" ] || "${make[@]}" gzip-name 400000000 "$dir/name.gz" ;;
    7z-20M) echo "$dir/20m.7z"; [ -f "$dir/20m.7z" ] || "${make[@]}" 7z-entries 20000000 "$dir/20m.7z" ;;
    7z-1M) echo "$dir/1m.7z"; [ -f "$dir/1m.7z" ] || "${make[@]}" 7z-entries 1000000 "$dir/1m.7z" ;;
    zip-100k) echo "$dir/100k.zip"; [ -f "$dir/100k.zip" ] || "${make[@]}" empty-members zip 100000 .pgn "$dir/100k.zip" ;;
    7z-100k) echo "$dir/100k.7z"; [ -f "$dir/100k.7z" ] || "${make[@]}" empty-members 7z 100000 .pgn "$dir/100k.7z" ;;
    tgz-100k) echo "$dir/100k.tar.gz"; [ -f "$dir/100k.tar.gz" ] || "${make[@]}" empty-members tar.gz 100000 .pgn "$dir/100k.tar.gz" ;;
    *) echo "unknown case: $1" >&2; exit 2 ;;
  esac
}

printf '%-10s %10s %12s  %s\n' case "time (s)" "peak (MiB)" ended
for c in $cases; do
  file=$(input "$c")
  times=()
  peak=0
  ended=""
  for ((i = 0; i < runs; i++)); do
    rm -f "$dir/prog/dst.pgn"
    /usr/bin/time -f "%e %M" -o "$dir/time.txt" "$dir/prog/amassor" "$file" </dev/null \
      >"$dir/out.txt" 2>&1 || true
    # The last line holds the figures (a non-zero exit adds a line before them).
    read -r seconds kib < <(tail -1 "$dir/time.txt")
    times+=("$seconds")
    [ "$kib" -gt "$peak" ] && peak=$kib
    if grep -q "needs more memory" "$dir/out.txt"; then ended="refused: needs more memory"
    elif grep -q "appended to" "$dir/out.txt"; then ended=$(grep -o "[0-9]* lines appended" "$dir/out.txt")
    else ended=$(tail -c 80 "$dir/out.txt" | tr '\n' ' '); fi
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  printf '%-10s %10s %12s  %s\n' "$c" "$median" "$(awk "BEGIN{printf \"%.1f\", $peak/1024}")" "$ended"
done
rm -f "$dir/name.gz"

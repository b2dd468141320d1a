#!/usr/bin/env bash
# The drop run's benchmark: a whole-process drop run (settings: bypass on, flash 0) against
# `cat src >> dst` on the same file, alternating, in one run. Reports each run's wall time, the
# median of the per-pair ratios and the peak resident memory (from /usr/bin/time -v).
#
#   bench/run_bench.sh [BINARY] [--mib N] [--runs N] [--lf] [--dir DIR] [--existing KIB]
#
# By default both destinations start absent: cat then writes from offset 0, while the drop run
# writes its CR LF separator first, so every page it writes is two bytes off the page grid (the
# kernel copies such writes at about half speed). With --existing KIB both start as the same
# existing collection of KIB KiB and 37 bytes, as in real use: both append at the same offset.
#
# BINARY defaults to build/default/amassor. The test file is made once per size and line-end
# kind in DIR (default: a folder under /tmp) and reused.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
binary="$root/build/default/amassor"
mib=256
runs=7
lf=""
dir=""
existing=""
while [ $# -gt 0 ]; do
  case "$1" in
    --mib) mib=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --lf) lf="--lf"; shift ;;
    --dir) dir=$2; shift 2 ;;
    --existing) existing=$2; shift 2 ;;
    *) binary=$1; shift ;;
  esac
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package: time)" >&2; exit 1; }
[ -x "$binary" ] || { echo "no program at $binary (build it first)" >&2; exit 1; }

dir=${dir:-/tmp/amassor-bench}
mkdir -p "$dir"
kind=${lf:+lf}; kind=${kind:-crlf}
src="$dir/games-$mib-$kind.pgn"
[ -f "$src" ] || python3 "$here/make_pgn.py" "$src" --mib "$mib" $lf >/dev/null

# The program in a folder of its own, beside its settings file; the destination is resolved
# against the program's folder.
prog="$dir/prog"
mkdir -p "$prog"
cp "$binary" "$prog/amassor"
g++ -std=c++20 -O2 -I "$root/src" -o "$dir/make_settings" "$here/make_settings.cpp" \
  "$root/src/settings/record_codec.cpp" "$root/src/settings/run_rec.cpp"
"$dir/make_settings" "$prog/Amassor.INI" "dst.pgn"
dst="$prog/dst.pgn"
catdst="$dir/cat-dst.pgn"

# Warm the page cache and check the program appends the whole file.
cat "$src" >/dev/null
rm -f "$dst"
"$prog/amassor" "$src" </dev/null >/dev/null 2>&1 || { echo "the drop run failed" >&2; exit 1; }
[ "$(stat -c %s "$dst")" -ge "$(stat -c %s "$src")" ] || { echo "short append" >&2; exit 1; }

# The collection both destinations start from (none by default).
start="$dir/start.pgn"
rm -f "$start"
if [ -n "$existing" ]; then
  head -c $((existing * 1024 + 37)) "$src" > "$start"
fi
prepare() {  # the destinations as they are before a drop
  rm -f "$dst" "$catdst"
  if [ -f "$start" ]; then cp "$start" "$dst"; cp "$start" "$catdst"; fi
  sync
}

now() { date +%s%N; }
peak_kib() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }

amassor_times=(); cat_times=(); ratios=(); amassor_peak=0; cat_peak=0
for ((i = 1; i <= runs; i++)); do
  prepare
  t0=$(now)
  /usr/bin/time -v -o "$dir/time-amassor" "$prog/amassor" "$src" </dev/null >/dev/null 2>&1
  t1=$(now)
  sync
  t2=$(now)
  /usr/bin/time -v -o "$dir/time-cat" sh -c 'cat "$1" >> "$2"' sh "$src" "$catdst"
  t3=$(now)
  a=$(( (t1 - t0) / 1000 )); c=$(( (t3 - t2) / 1000 ))
  amassor_times+=("$a"); cat_times+=("$c")
  ratios+=("$(awk -v a="$a" -v c="$c" 'BEGIN { printf "%.3f", a / c }')")
  p=$(peak_kib "$dir/time-amassor"); [ "$p" -gt "$amassor_peak" ] && amassor_peak=$p
  p=$(peak_kib "$dir/time-cat"); [ "$p" -gt "$cat_peak" ] && cat_peak=$p
  printf 'run %d: amassor %.3f s, cat >> %.3f s, ratio %s\n' "$i" \
    "$(awk -v x="$a" 'BEGIN { print x / 1e6 }')" "$(awk -v x="$c" 'BEGIN { print x / 1e6 }')" \
    "${ratios[-1]}"
done
rm -f "$dst" "$catdst" "$start"

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "file: $src ($(stat -c %s "$src") bytes, $kind line ends)"
if [ -n "$existing" ]; then
  echo "destination: an existing collection of $((existing * 1024 + 37)) bytes for both"
else
  echo "destination: absent before each run (cat writes at offset 0, the drop run after its separator)"
fi
echo "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
printf 'median wall time: amassor %.3f s, cat >> %.3f s\n' \
  "$(awk -v x="$(median "${amassor_times[@]}")" 'BEGIN { print x / 1e6 }')" \
  "$(awk -v x="$(median "${cat_times[@]}")" 'BEGIN { print x / 1e6 }')"
echo "median ratio (amassor / cat >>): $(median "${ratios[@]}")  (best $(printf '%s\n' "${ratios[@]}" | sort -g | head -1))"
echo "peak resident memory: amassor $amassor_peak KiB, cat >> $cat_peak KiB"

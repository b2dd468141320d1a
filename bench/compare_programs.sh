#!/usr/bin/env bash
# Two builds of the program against each other on one case of bench/run_bench.sh: whole-process
# drop runs of A and B alternating (the order swapped every pair), each program in a folder of
# its own beside the same settings, onto the same collection. Prints both medians and the
# median of the per-pair differences B - A, in ms and in per cent of A's median. For a change
# whose cost is a few per cent, which the ratios against `cat` do not show through the noise.
#
#   bench/compare_programs.sh A B [--case crlf-16M] [--pairs 101] [--dir DIR] [--tools DIR]
#
# The case's file and the settings are made by one run of bench/run_bench.sh A (which also
# checks A's output byte for byte) in DIR (default /tmp/amassor-bench); --tools as there.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { sed -n '2,12p' "$0"; exit 1; }
a=$1
b=$2
shift 2
case_name=crlf-16M
pairs=101
dir=/tmp/amassor-bench
tools=()
while [ $# -gt 0 ]; do
  case "$1" in
    --case) case_name=$2; shift 2 ;;
    --pairs) pairs=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --tools) tools=(--tools "$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 1 ;;
  esac
done
"$here/run_bench.sh" "$a" "${tools[@]}" --dir "$dir" --cases "$case_name" --runs 1 >/dev/null
src="$dir/src-$case_name.txt"
[ -f "$src" ] || { echo "no file $src: a case of run_bench.sh with a file of its own" >&2; exit 1; }
for side in a b; do
  mkdir -p "$dir/compare-$side"
  cp "$dir/prog/Amassor.INI" "$dir/compare-$side/"
done
cp "$a" "$dir/compare-a/amassor"
cp "$b" "$dir/compare-b/amassor"

run() {  # side: prints the drop run's time in ms
  local folder="$dir/compare-$1"
  cp "$dir/start.pgn" "$folder/dst.pgn"
  sync
  local t0=$EPOCHREALTIME
  "$folder/amassor" "$src" </dev/null >/dev/null 2>&1
  local t1=$EPOCHREALTIME
  rm -f "$folder/dst.pgn" "$folder/dst.pgn.log"
  echo "$t0 $t1" | awk '{printf "%.4f\n", ($2 - $1) * 1000}'
}

times="$dir/compare.times"
: >"$times"
for ((i = 0; i < pairs; ++i)); do
  if ((i % 2 == 0)); then
    ta=$(run a)
    tb=$(run b)
  else
    tb=$(run b)
    ta=$(run a)
  fi
  echo "$ta $tb" >>"$times"
done
python3 - "$times" "$case_name" <<'EOF'
import statistics
import sys

rows = [tuple(map(float, line.split())) for line in open(sys.argv[1])]
a = statistics.median(r[0] for r in rows)
b = statistics.median(r[1] for r in rows)
d = statistics.median(r[1] - r[0] for r in rows)
print(f"{sys.argv[2]}: {len(rows)} pairs, A {a:.3f} ms, B {b:.3f} ms, "
      f"B - A {d:+.3f} ms ({100 * d / a:+.1f} %)")
EOF

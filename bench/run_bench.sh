#!/usr/bin/env bash
# The drop run's benchmark, every case in one command. Each case times a whole-process drop run
# (settings: bypass on, flash 0) against its baseline, the two alternating (the order swapped
# every pair), and checks every output byte for byte (cmp) against a reference:
#
#   crlf-SIZE, lf-SIZE  a generated PGN file of SIZE with CR LF or LF-only line ends, appended to
#                       an existing collection of odd length (10 MiB and 37 bytes, cut from the
#                       same games), against `cat src >> dst` onto the same collection
#   lines1-64M          64 MiB of 1-byte LF lines ("x" LF), the same way
#   pty-256M            the 256 MiB CR LF drop with its console (and dots) on a pseudo-terminal
#                       (`script`), against the same drop under `script` with its output going
#                       to /dev/null
#   zip-SIZE, 7z-SIZE   the CR LF file of SIZE as the one member of a zip (deflate) or 7z
#                       archive, against `bsdtar -xOf archive >> dst` (libarchive's own tool)
#   zlzma-SIZE          the same as the LZMA member of a zip (Python's zipfile, 8 MiB window)
#   gz-SIZE, zst-SIZE   the CR LF file of SIZE as a gzip or zstd stream, against
#                       `bsdcat file >> dst`
#
# For each case it prints the medians, the min / median / max of the per-pair ratios, and the
# drop run's peak resident memory (/usr/bin/time, one extra untimed run; it counts the mapped
# pages of the dropped file too).
#
#   bench/run_bench.sh [BINARY] [--runs N] [--cases "crlf-1K lf-1K ..."] [--dir DIR] [--keep]
#                      [--tools DIR] [--sync]
#
# With --sync, every baseline is followed by `sync --data dst`, as a careful user's `cat src >>
# dst && sync --data dst` (the drop makes its append durable before it reports it); time it on
# the file system it is for with --dir.
#
# BINARY defaults to build/default/amassor. --runs sets the pairs per case (default: 21 up to
# 1 MiB, 11 up to 256 MiB, 5 at 1 GiB, 3 at 4 GiB). Test files are made in DIR (default
# /tmp/amassor-bench); files of 1 GiB and more are deleted at the end unless --keep. The helper
# programs bench_make_settings and bench_reference_copy come from --tools (default: the bench/
# folder of BINARY's build); where they are not there they are compiled into DIR with g++.
# Needs python3, g++, /usr/bin/time (package time) and script (package bsdutils); the
# compressed cases bsdtar and bsdcat (libarchive-tools), gzip and zstd.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
binary="$root/build/default/amassor"
runs=""
dir=/tmp/amassor-bench
keep=""
tools=""
sync_base=""
cases="crlf-1K lf-1K crlf-1M lf-1M crlf-16M lf-16M crlf-256M lf-256M crlf-1G lf-1G crlf-4G lf-4G lines1-64M pty-256M zip-256M gz-256M zst-256M 7z-256M zlzma-256M"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --cases) cases=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --sync) sync_base=1; shift ;;
    --tools) tools=$2; shift 2 ;;
    -h|--help) sed -n '2,32p' "$0"; exit 0 ;;
    *) binary=$1; shift ;;
  esac
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package: time)" >&2; exit 1; }
command -v script >/dev/null || { echo "needs script (package: bsdutils)" >&2; exit 1; }
[ -x "$binary" ] || { echo "no program at $binary (build it first)" >&2; exit 1; }
[ -n "${EPOCHREALTIME:-}" ] || { echo "needs bash 5 (EPOCHREALTIME)" >&2; exit 1; }

mkdir -p "$dir"
# The program in a folder of its own, beside its settings file; the destination is resolved
# against the program's folder.
prog="$dir/prog"
mkdir -p "$prog"
cp "$binary" "$prog/amassor"
[ -n "$tools" ] || tools=$(dirname "$binary")/bench
if [ -x "$tools/bench_make_settings" ] && [ -x "$tools/bench_reference_copy" ]; then
  make_settings="$tools/bench_make_settings"
  reference_copy="$tools/bench_reference_copy"
else
  make_settings="$dir/make_settings"
  reference_copy="$dir/reference_copy"
  g++ -std=c++20 -O2 -I "$root/src" -o "$make_settings" "$here/make_settings.cpp" \
    "$root/src/settings/record_codec.cpp" "$root/src/settings/run_rec.cpp"
  g++ -std=c++20 -O2 -o "$reference_copy" "$here/reference_copy.cpp"
fi
dst="$prog/dst.pgn"
catdst="$dir/cat-dst.pgn"
expected_append="$dir/expected-append"
start="$dir/start.pgn"

bytes_of() {  # 1K, 16M, 4G -> bytes
  local n=${1%[KMG]}
  case "$1" in *K) echo $((n << 10)) ;; *M) echo $((n << 20)) ;; *G) echo $((n << 30)) ;; esac
}

# The dropped file of a case, made once and reused.
source_of() {  # kind size
  local kind=$1 size=$2 file="$dir/src-$1-$2.txt"
  if [ ! -f "$file" ]; then
    local bytes; bytes=$(bytes_of "$size")
    case "$kind" in
      lines1) yes x | head -c "$bytes" > "$file" ;;
      *)
        local lf=""; [ "$kind" = lf ] && lf=--lf
        python3 "$here/make_pgn.py" "$file" --kib $(( (bytes + 1023) / 1024 )) $lf >/dev/null
        truncate -s "$bytes" "$file" ;;
    esac
  fi
  echo "$file"
}

# A compressed case's file, made once from the CR LF file of its size.
packed_of() {  # kind size
  local kind=$1 size=$2 plain file
  plain=$(source_of crlf "$size")
  file="$dir/src-$kind-$size.$kind"
  if [ ! -f "$file" ]; then
    case "$kind" in
      zip) python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as z: z.write(sys.argv[1], "games.pgn")' \
             "$plain" "$file" ;;
      zlzma) python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_LZMA) as z: z.write(sys.argv[1], "games.pgn")' \
             "$plain" "$file" ;;
      gz) gzip -c "$plain" > "$file" ;;
      zst) zstd -q -c "$plain" > "$file" ;;
      7z) (cd "$dir" && ln -sf "$plain" games.pgn && bsdtar --format 7zip -chf "$file" games.pgn &&
           rm -f games.pgn) ;;
    esac
  fi
  echo "$file"
}

# The collection both destinations start from: 10 MiB and 37 bytes of CR LF games.
make_start() {
  [ -f "$start" ] && return
  local games; games=$(source_of crlf 16M)
  head -c $((10 * 1024 * 1024 + 37)) "$games" > "$start"
}

check_same() {  # what was written, what it must be (a command's output)
  local got=$1; shift
  if ! cmp -s "$got" <("$@"); then
    echo "OUTPUT DIFFERS: $got" >&2
    exit 1
  fi
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { printf '%s\n' "$@" | sort -g | head -1; }
maximum() { printf '%s\n' "$@" | sort -g | tail -1; }
elapsed_us() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%d", (b - a) * 1e6 }'; }

# One timed run of an arm; prints its wall time in microseconds. The destination is made
# first, the page cache flushed of dirty data, and the output checked after the clock stops;
# the destination's drop log goes with it, so that each drop of the same file appends it.
run_drop() {  # src
  cp "$start" "$dst"; sync
  local t0=$EPOCHREALTIME
  "$prog/amassor" "$1" </dev/null >/dev/null 2>&1
  local t1=$EPOCHREALTIME
  check_same "$dst" cat "$start" "$expected_append"
  rm -f "$dst" "$dst.log"
  elapsed_us "$t0" "$t1"
}
run_cat() {  # src
  cp "$start" "$catdst"; sync
  local t0=$EPOCHREALTIME
  cat "$1" >> "$catdst"
  [ -z "$sync_base" ] || sync --data "$catdst"
  local t1=$EPOCHREALTIME
  check_same "$catdst" cat "$start" "$1"
  rm -f "$catdst"
  elapsed_us "$t0" "$t1"
}
run_unpack() {  # kind, packed file, plain file
  cp "$start" "$catdst"; sync
  local t0=$EPOCHREALTIME
  case "$1" in
    zip|zlzma|7z) bsdtar -xOf "$2" >> "$catdst" ;;
    *) bsdcat "$2" >> "$catdst" ;;
  esac
  [ -z "$sync_base" ] || sync --data "$catdst"
  local t1=$EPOCHREALTIME
  check_same "$catdst" cat "$start" "$3"
  rm -f "$catdst"
  elapsed_us "$t0" "$t1"
}
run_pty() {  # src, then "pty" or "null"
  cp "$start" "$dst"; sync
  local command="'$prog/amassor' '$1'"
  [ "$2" = null ] && command="$command >/dev/null"
  local t0=$EPOCHREALTIME
  script -qec "$command" /dev/null </dev/null >/dev/null 2>&1
  local t1=$EPOCHREALTIME
  check_same "$dst" cat "$start" "$expected_append"
  rm -f "$dst" "$dst.log"
  elapsed_us "$t0" "$t1"
}

peak_kib() {  # src
  cp "$start" "$dst"
  /usr/bin/time -f %M -o "$dir/peak" "$prog/amassor" "$1" </dev/null >/dev/null 2>&1
  rm -f "$dst" "$dst.log"
  cat "$dir/peak"
}

ms() { awk -v x="$1" 'BEGIN { printf "%.3f", x / 1000 }'; }

echo "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
  "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)," \
  "$(df -T "$dir" | awk 'NR == 2 { print $2 }') at $dir, kernel $(uname -r)"
echo "program: $binary"
printf '%-12s %5s %12s %12s %23s %10s\n' case pairs "drop ms" "base ms" "ratio min/median/max" "peak KiB"
make_start
"$make_settings" "$prog/Amassor.INI" "dst.pgn"
rm -f "$dst.log"  # what an earlier run of the benchmark left
failed=0
for case in $cases; do
  kind=${case%-*}; size=${case#*-}
  src_kind=$kind; [ "$kind" = pty ] && src_kind=crlf
  packed=""
  case "$kind" in zip|zlzma|gz|zst|7z) src_kind=crlf; packed=$(packed_of "$kind" "$size") ;; esac
  src=$(source_of "$src_kind" "$size")
  "$reference_copy" "$src" > "$expected_append"
  plain=$src
  if [ -n "$packed" ]; then src=$packed; cat "$plain" > /dev/null; fi
  cat "$src" > /dev/null  # into the page cache
  bytes=$(bytes_of "$size")
  n=$runs
  if [ -z "$n" ]; then
    if [ "$bytes" -le $((1 << 20)) ]; then n=21
    elif [ "$bytes" -le $((256 << 20)) ]; then n=11
    elif [ "$bytes" -le $((1 << 30)) ]; then n=5
    else n=3; fi
  fi
  a_times=(); b_times=(); ratios=()
  for ((i = 0; i < n; i++)); do
    if [ "$kind" = pty ]; then
      if ((i % 2)); then b=$(run_pty "$src" null); a=$(run_pty "$src" pty)
      else a=$(run_pty "$src" pty); b=$(run_pty "$src" null); fi
    elif [ -n "$packed" ]; then
      if ((i % 2)); then b=$(run_unpack "$kind" "$src" "$plain"); a=$(run_drop "$src")
      else a=$(run_drop "$src"); b=$(run_unpack "$kind" "$src" "$plain"); fi
    else
      if ((i % 2)); then b=$(run_cat "$src"); a=$(run_drop "$src")
      else a=$(run_drop "$src"); b=$(run_cat "$src"); fi
    fi
    a_times+=("$a"); b_times+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')")
  done
  peak=$(peak_kib "$src")
  printf '%-12s %5d %12s %12s %23s %10s\n' "$case" "$n" "$(ms "$(median "${a_times[@]}")")" \
    "$(ms "$(median "${b_times[@]}")")" \
    "$(minimum "${ratios[@]}") / $(median "${ratios[@]}") / $(maximum "${ratios[@]}")" "$peak"
  if [ -z "$keep" ] && [ "$bytes" -ge $((1 << 30)) ]; then rm -f "$src" "$plain"; fi
done
rm -f "$dst" "$dst.log" "$catdst" "$expected_append"
[ -z "$sync_base" ] || echo "(every base followed by sync --data onto its collection)"
echo "(base: cat >> onto the same collection; for pty-256M the same drop with its output to /dev/null;"
echo " for zip, zlzma and 7z bsdtar -xOf, for gz and zst bsdcat)"
exit $failed

#!/usr/bin/env bash
# scripts/demo as a new user meets it on a bare Debian 12: a minimal bookworm system made by
# debootstrap (--variant=minbase), with nothing installed in it before the demo, and a copy of
# the source tree's tracked files. The demo installs what it needs, builds the program, runs the
# set-up and drops the sample; the collection it leaves must hold the sample's three games.
# Usage: tests/demo/bare_debian_test.sh <cache folder>
# The freshly made system is kept as a tarball in the cache folder, so a second run skips
# debootstrap (each run unpacks it anew: nothing of an earlier run is left in it).
# Needs root (debootstrap, chroot, mounts), debootstrap and the network to Debian's archive.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$1"
cache=$(cd "$1" && pwd)

fail() {
  echo "FAIL: bare Debian 12 demo: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap and chroot)"
command -v debootstrap >/dev/null || fail "debootstrap is not installed (scripts/install-deps)"

# The Debian mirror this machine uses for bookworm itself (not its security archive).
debian_mirror() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk '$1 == "deb" && $0 ~ /[ \t]bookworm[ \t]/ && $0 !~ /security/ {
           for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # deb822 stanzas: the URIs of a stanza whose Suites hold bookworm.
    awk 'BEGIN { RS = ""; FS = "\n" }
         { uri = ""; suite = 0
           for (i = 1; i <= NF; i++) {
             if ($i ~ /^URIs:/) { split($i, u, /[ \t]+/); uri = u[2] }
             if ($i ~ /^Suites:/ && $i ~ /[ \t]bookworm([ \t]|$)/) suite = 1 }
           if (suite && uri != "" && uri !~ /security/) print uri }' "$file"
  done
}
mirror=$(debian_mirror | head -n 1)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian

start=$SECONDS
tarball="$cache/bookworm-minbase.tar"
work=$(mktemp -d "${TMPDIR:-/tmp}/amassor-bare-debian.XXXXXX")
root="$work/root"
cleanup() {
  # Mounts live in the test's own mount namespace and go with it; the folder goes here.
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

if [ ! -s "$tarball" ]; then
  echo "Making a bare Debian 12 (debootstrap --variant=minbase bookworm, $mirror)..."
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 30 "$work/debootstrap.log" >&2; fail "debootstrap failed"; }
  tar -C "$root" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
  echo "  made in $((SECONDS - start)) s, kept as $tarball"
else
  mkdir -p "$root"
  tar -C "$root" -xf "$tarball"
fi

# Nothing but the base system: no compiler, no CMake, no GoogleTest.
for tool in cmake g++ make; do
  ! chroot "$root" sh -c "command -v $tool" >/dev/null ||
    fail "the new system already has $tool"
done

# The source tree as a fresh clone has it: the tracked files (as they are in the work tree).
mkdir -p "$root/src/amassor"
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z | xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' files |
     tar --null -T - -cf -) | tar -C "$root/src/amassor" -xf -
else
  tar -C "$source_dir" --exclude=./build --exclude=./demo -cf - . | tar -C "$root/src/amassor" -xf -
fi
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

echo "Running scripts/demo in it..."
demo_start=$SECONDS
set +e
unshare --mount --propagation private sh -c '
  root=$1
  mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" || exit 1
  exec chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 /bin/bash -c "cd /src/amassor && scripts/demo"' sh "$root" </dev/null >"$work/demo.log" 2>&1
status=$?
set -e
demo_time=$((SECONDS - demo_start))
[ $status -eq 0 ] || { tail -n 40 "$work/demo.log" >&2; fail "scripts/demo ended with $status"; }

grep -q '^(3 games, ' "$work/demo.log" ||
  { tail -n 20 "$work/demo.log" >&2; fail "the demo's report does not say 3 games"; }
collection="$root/src/amassor/demo/Amassed.pgn"
[ -f "$collection" ] || fail "no collection demo/Amassed.pgn"
# The collection: the separator line, then the sample's lines, each ended by CR LF.
expected="$work/expected.pgn"
{ printf '\r\n'; sed 's/\r$//; s/$/\r/' "$source_dir/samples/sample.pgn"; } >"$expected"
cmp -s "$expected" "$collection" || fail "demo/Amassed.pgn is not the sample appended"
[ "$(grep -c '\[Event "' "$collection")" -eq 3 ] || fail "the collection does not hold 3 games"

sed -n "/^=== 1/,\$p" "$work/demo.log"
echo "PASS: scripts/demo on a bare Debian 12 (demo ${demo_time} s, all $((SECONDS - start)) s)"

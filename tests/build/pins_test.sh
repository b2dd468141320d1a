#!/usr/bin/env bash
# The pinned third-party sources: a configure whose pins name a version that Debian's archive
# does not serve stops with a message naming the package and the version, and one whose pinned
# SHA-256 differs from the upstream tarball stops naming the tarball. Skipped (77) without
# network.
# Usage: pins_test.sh <source folder> <cmake>
set -euo pipefail
root=$1
cmake=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pins=$root/scripts/third-party/pins
grep -q '^libarchive ' "$pins"

fail() { echo "FAIL: $*"; cat "$work/out"; exit 1; }
configure() {
  local status=0
  AMASSOR_PINS=$1 "$cmake" -S "$root" -B "$work/build" -DAMASSOR_TESTS=OFF -DAMASSOR_LIBARCHIVE=static \
    -DAMASSOR_ARCHIVE_LIBS_DIR="$work/libs" >"$work/out" 2>&1 || status=$?
  if grep -q "could not read Debian's source index" "$work/out"; then
    echo "SKIP: no network for Debian's source index"
    exit 77
  fi
  [ "$status" -ne 0 ] || fail "the configure went on"
}

awk '$1 == "libarchive" { $2 = "9.9.9" } { print }' "$pins" >"$work/unserved"
configure "$work/unserved"
grep -q "libarchive 9.9.9 (pinned in $work/unserved): Debian's archive serves no source of this version" \
  "$work/out" || fail "no message naming the unserved version"
grep -q "scripts/third-party/pins" "$work/out" || fail "the configure's message names no pins file"

awk '$1 == "libarchive" { $3 = "0000000000000000000000000000000000000000000000000000000000000000" } { print }' \
  "$pins" >"$work/mismatch"
rm -rf "$work/build"
configure "$work/mismatch"
grep -q "libarchive 3.6.2: libarchive_3.6.2.orig.tar.xz does not match the SHA-256 pinned in $work/mismatch" \
  "$work/out" || fail "no message naming the tarball that does not match"
echo "pins: an unserved version and a changed tarball stop the configure"

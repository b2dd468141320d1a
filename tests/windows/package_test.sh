#!/usr/bin/env bash
# The Windows zip as a user gets it (what `cmake --build --preset windows --target package`
# makes, here made by CPack from this build): amassor-<version>-windows-x64.zip holds
# amassor.exe, amassor-run.exe, README.txt (CR LF line ends) and THIRD-PARTY-LICENSES.txt;
# unzipped onto the C: drive of a fresh Wine prefix, its quick start runs there: the set-up,
# one drop (bypass switched on at its options menu) and three files dropped on the runner,
# appended in turn; the collection's bytes are checked.
# Usage: package_test.sh BUILD_DIR CPACK VERSION   (under scripts/wine-session, for its X server)
set -euo pipefail
build=$(cd "$1" && pwd)
cpack=$2
version=$3
: "${DISPLAY:?run under scripts/wine-session}"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/amassor-zip.XXXXXX")
export WINEPREFIX="$tmp/prefix" WINEDEBUG=-all
cleanup() {
  timeout 20 wineserver -k 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

name="amassor-$version-windows-x64"
(cd "$tmp" && "$cpack" --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1) ||
  fail "cpack failed: $(cat "$tmp/cpack.log")"
zip="$tmp/out/$name.zip"
[ -f "$zip" ] || fail "no $name.zip: $(ls "$tmp/out")"
listed=$(python3 -c 'import sys, zipfile
print(" ".join(sorted(i.filename for i in zipfile.ZipFile(sys.argv[1]).infolist() if not i.is_dir())))' "$zip")
expected="$name/README.txt $name/THIRD-PARTY-LICENSES.txt $name/amassor-run.exe $name/amassor.exe"
[ "$listed" = "$expected" ] || fail "the zip holds: $listed"

# A fresh Wine folder, the zip unpacked where a user would put it.
timeout 120 wineboot --init >/dev/null 2>&1
timeout 60 wineserver -w
chess="$WINEPREFIX/drive_c/Chess"
mkdir -p "$chess"
python3 -c 'import sys, zipfile
zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$tmp/unpacked"
cp "$tmp/unpacked/$name"/* "$chess/"
readme="$chess/README.txt"
python3 - "$readme" <<'PY' || fail "README.txt is not plain text with CR LF line ends"
import sys
data = open(sys.argv[1], 'rb').read()
text = data.decode('utf-8')
lines = data.split(b'\r\n')
assert data.endswith(b'\r\n') and all(b'\n' not in l and b'\r' not in l for l in lines)
for word in ('amassor.exe', 'amassor-run.exe', 'Amassor.INI', 'set-up', 'several files'):
    assert word in text, word
PY
grep -q "Amassor $version for Windows" "$readme" || fail "README.txt does not name the version"

run() {  # run <input> <program> [files...]: in C:\Chess, the exit code echoed
  local input=$1
  shift
  (cd "$chess" && printf "$input" | timeout 120 wine "$@" >>"$tmp/screen" 2>&1) || return $?
}
# The set-up: Amassed.pgn, Enter at its check, Enter at "Done".
run '\r\n\r\n\r\n' 'C:\Chess\amassor.exe' || fail "the set-up ended with $?: $(cat "$tmp/screen")"
grep -q " Files will be appended to:" "$tmp/screen" || fail "no set-up: $(cat "$tmp/screen")"
[ -f "$chess/Amassor.INI" ] || fail "the set-up stored no settings next to the program"
game() { printf '[Event "%s"]\r\n[White "Ann"]\r\n\r\n1. e4 e5 *\r\n' "$1"; }
for file in one a b c; do game "$file" >"$chess/$file.pgn"; done
# One drop, answered y; b at its options menu: the three files below ask nothing.
run 'y\r\nb\r\n' 'C:\Chess\amassor.exe' 'C:\Chess\one.pgn' ||
  fail "the drop ended with $?: $(cat "$tmp/screen")"
# Three files dropped on the runner.
status=0
(cd "$chess" && timeout 120 wine 'C:\Chess\amassor-run.exe' 'C:\Chess\a.pgn' 'C:\Chess\b.pgn' \
  'C:\Chess\c.pgn' </dev/null >>"$tmp/screen" 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "the runner ended with $status: $(cat "$tmp/screen")"
{ for file in one a b c; do printf '\r\n'; game "$file"; done; } >"$tmp/expected"
cmp -s "$chess/Amassed.pgn" "$tmp/expected" ||
  fail "the collection is not the four files in turn: $(od -c "$chess/Amassed.pgn" | head -20)"
echo "windows zip test passed"

#!/usr/bin/env bash
# The built amassor.exe under Wine with an X server (scripts/wine-session): given two parameters
# and a non-empty answer, it shows the fatal box with the message; the box closes on Enter and
# on Escape typed at it (xdotool), and the program ends with 999, which a POSIX status shows
# as 231 and cmd's errorlevel shows whole.
# Usage: fatal_box_program_test.sh PROGRAM.exe
set -euo pipefail
program=$1
: "${WINEPREFIX:?run under scripts/wine-session}"
folder=$(mktemp -d "$WINEPREFIX/drive_c/box-XXXXXX")
trap 'rm -rf "$folder"' EXIT
cp "$program" "$folder/amassor.exe"
shown="C:\\$(basename "$folder")\\amassor.exe"
printf 'x\r\n' > "$folder/answer.txt"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Finds the visible box (bounded), then types the key at it.
press_on_box() {
  local window
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Amassor$' | head -n 1) ||
    fail "no box appeared"
  xdotool windowfocus --sync "$window" key "$1"
}

for key in Return Escape; do
  (cd "$folder" && { timeout 60 wine "$shown" a.pgn b.pgn < answer.txt > out.txt 2>&1 && echo 0 || echo $?; } > status) &
  press_on_box "$key"
  wait
  status=$(cat "$folder/status")
  [ "$status" = 231 ] || fail "after $key the status is $status, not 231"
  grep -q "Terminating Error:  Amassor was given more than one input parameter" "$folder/out.txt" ||
    fail "the console did not show the message"
  rm -f "$folder/status"
done

# cmd keeps the whole exit code.
(cd "$folder" && timeout 60 wine cmd /v:on /c "$shown a.pgn b.pgn < answer.txt > out.txt & echo code=!errorlevel!" > cmd.txt 2>&1 || true) &
press_on_box Return
wait
tr -d '\r' < "$folder/cmd.txt" | grep -qx 'code=999' || fail "cmd shows $(cat "$folder/cmd.txt")"
echo "ok"

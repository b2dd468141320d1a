#!/usr/bin/env bash
# The built amassor.exe under Wine with an X server (scripts/wine-session): given two parameters
# and a non-empty answer, it shows the fatal box with the message; the box closes on Enter and
# on Escape typed at it (xdotool), and the program ends with 999, which a POSIX status shows
# as 231 and cmd's errorlevel shows whole.
# Usage: fatal_box_program_test.sh PROGRAM.exe
set -euo pipefail
program=$1
: "${WINEPREFIX:?run under scripts/wine-session}"
# Runs alone: the Wine processes of the tests before it are let end first (a program started
# while Wine shuts one down can hang at its start).
timeout 60 wineserver -w || true
folder=$(mktemp -d "$WINEPREFIX/drive_c/box-XXXXXX")
trap 'rm -rf "$folder"' EXIT
cp "$program" "$folder/amassor.exe"
shown="C:\\$(basename "$folder")\\amassor.exe"
printf 'x\r\n' > "$folder/answer.txt"

# A failure leaves no program behind (this test runs alone: nobody else's Wine processes end).
fail() {
  echo "FAIL: $*" >&2
  timeout 20 wineserver -k 2> /dev/null || true
  exit 1
}

# Types the key at the visible box once it is there (bounded), trying every window of that
# title afresh each time (one may be going away).
press_on_box() {
  local window
  for _ in $(seq 1 180); do
    for window in $(xdotool search --onlyvisible --name '^Amassor$' 2> /dev/null || true); do
      if xdotool windowfocus --sync "$window" key "$1" 2> /dev/null; then
        echo "box after $SECONDS s" >> "${AMASSOR_BOX_LOG:-/dev/null}"
        return 0
      fi
    done
    sleep 0.5
  done
  fail "no box appeared to take $1 (windows: $(xdotool search --onlyvisible --name . 2> /dev/null |
    while read -r w; do printf '[%s] ' "$(xdotool getwindowname "$w" 2> /dev/null)"; done);" \
    "output: $(cat "$folder/out.txt" 2> /dev/null))"
}

for key in Return Escape; do
  SECONDS=0
  (cd "$folder" && { timeout 120 wine "$shown" a.pgn b.pgn < answer.txt > out.txt 2>&1 && echo 0 || echo $?; } > status) &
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

#!/usr/bin/env bash
# The built amassor.exe in a console window of its own, as Explorer opens one, under Wine and
# Xvfb (scripts/wine-session), driven with real keys (xdotool): the window sits at (0, 0) and is
# titled with the program's path; a drop run reads its answer key by key (Backspace takes a
# character back, arrow keys do nothing) and appends; Ctrl+C at
# a question, and a fatal error answered with Enter, leave the window open titled
# "(Inactive <path>)", keys doing nothing, until the user closes it, which ends the program.
# Usage: console_window_test.sh PROGRAM.exe
set -euo pipefail
program=$1
: "${WINEPREFIX:?run under scripts/wine-session}"
# Runs alone: the Wine processes of the tests before it are let end first (a program started
# while Wine shuts one down can hang at its start).
timeout 60 wineserver -w || true
folder=$(mktemp -d "$WINEPREFIX/drive_c/console-XXXXXX")
trap 'rm -rf "$folder"' EXIT
cp "$program" "$folder/amassor.exe"
name=$(basename "$folder")
shown="C:\\$name\\amassor.exe"
title_pattern="C:\\\\$name\\\\amassor\\.exe"

# A failure leaves no program behind to take the keys of the tests that follow (this test runs
# alone, so ending the session's Wine processes touches nobody else).
fail() {
  echo "FAIL: $*" >&2
  timeout 20 wineserver -k 2> /dev/null || true
  exit 1
}

# The visible window whose whole title matches (bounded), once it is there to stay.
window_titled() {
  local id=""
  for _ in $(seq 1 30); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ] && sleep 0.5 && xdotool getwindowname "$id" > /dev/null 2>&1; then
      echo "$id"
      return 0
    fi
    sleep 0.5
  done
  return 1
}
# Waits (bounded) until no visible window has the title.
gone() {
  for _ in $(seq 1 30); do
    [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true)" ] && return 0
    sleep 0.5
  done
  return 1
}
# Runs `xdotool COMMAND --window <id> ARGS...` on the window whose whole title matches $1, found
# afresh each time (Wine may make a console window again when the program sets its size), a few
# times until it takes.
on_window() {
  local title=$1 command=$2 id
  shift 2
  for _ in $(seq 1 40); do
    id=$(xdotool search --onlyvisible --name "^$title\$" 2> /dev/null | tail -n 1 || true)
    if [ -n "$id" ] && xdotool windowfocus --sync "$id" 2> /dev/null &&
       xdotool "$command" --window "$id" "$@" 2> /dev/null; then
      return 0
    fi
    sleep 0.5
  done
  fail "cannot send $command $* to the window titled $title"
}
# Closes the window with its close button (no window manager: Wine draws the caption itself).
close_window() {
  local id
  id=$(xdotool search --onlyvisible --name "^$1\$" | tail -n 1)
  eval "$(xdotool getwindowgeometry --shell "$id")"
  on_window "$1" mousemove $((WIDTH - 12)) 10 click 1
}
# Starts the program in a console window of its own; cmd reports when it has ended.
start_in_console() {
  rm -f "$folder/ended"
  (cd "$folder" && timeout 120 wine cmd /c "start \"\" /wait $shown $* & echo ended > ended" \
     > /dev/null 2>&1 || true) &
}

# A set-up on pipes first, so that drops work.
(cd "$folder" && printf '\r\n\r\n' | timeout 60 wine "$shown" > /dev/null)
printf '[Event "x"]\r\n1. e4 *\r\n' > "$folder/new.pgn"

# A drop run: the question answered key by key, the options menu left with Enter.
start_in_console new.pgn
window=$(window_titled "$title_pattern") || fail "no console window titled $shown"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$X,$Y" = "0,0" ] || fail "the window is at $X,$Y, not 0,0"
# n taken back with Backspace, arrow keys doing nothing, then y: the answer is y.
on_window "$title_pattern" type n
on_window "$title_pattern" key BackSpace Left Up
on_window "$title_pattern" type y
# The options menu's Enter: typed ahead while the copy runs, it waits for the menu's read.
on_window "$title_pattern" key Return Return
gone "$title_pattern" || fail "the drop run's window stayed"
[ "$(cat "$folder/Amassed.pgn")" = "$(printf '\r\n[Event "x"]\r\n1. e4 *\r')" ] ||
  fail "the collection holds $(od -c "$folder/Amassed.pgn" | head -3)"

# Ctrl+C at the set-up's first question; then a fatal error answered with Enter.
for case in interrupt fatal; do
  if [ "$case" = interrupt ]; then start_in_console; else start_in_console a.pgn b.pgn; fi
  window_titled "$title_pattern" > /dev/null || fail "$case: no console window"
  if [ "$case" = interrupt ]; then
    on_window "$title_pattern" key ctrl+c
  else
    on_window "$title_pattern" key Return
  fi
  inactive="\\(Inactive $title_pattern\\)"
  window_titled "$inactive" > /dev/null || fail "$case: no inactive title"
  on_window "$inactive" type "keys do nothing"
  on_window "$inactive" key Return ctrl+c
  sleep 1
  [ ! -e "$folder/ended" ] || fail "$case: the program ended before its window was closed"
  close_window "$inactive"
  gone "\\(Inactive $title_pattern\\)" || fail "$case: the window did not close"
  for _ in $(seq 1 30); do [ -e "$folder/ended" ] && break; sleep 0.5; done
  [ -e "$folder/ended" ] || fail "$case: the program did not end when its window was closed"
done
# Started from cmd in a console window it already has: the program leaves the window where
# and as large as it is, a fatal error answered with Enter ends it at once (cmd's prompt comes
# back), and the title is cmd's again.
(cd "$folder" && timeout 120 wine wineconsole cmd > /dev/null 2>&1 || true) &
cmd_title='C:\\windows\\system32\\cmd\.exe'
shell=$(window_titled "$cmd_title") || fail "no cmd window"
before=$(xdotool getwindowgeometry "$shell" | tail -n 2)
on_window "$cmd_title" type "$shown a.pgn b.pgn"
on_window "$cmd_title" key Return
window_titled "$title_pattern" > /dev/null || fail "the program did not title cmd's window"
on_window "$title_pattern" key Return
shell=$(window_titled "$cmd_title") ||
  fail "cmd's window is titled $(xdotool getwindowname "$shell"), not as before"
[ "$(xdotool getwindowgeometry "$shell" | tail -n 2)" = "$before" ] || fail "cmd's window was moved or sized"
on_window "$cmd_title" type "exit"
xdotool key --window "$shell" Return 2> /dev/null || true  # the window may go before the key's release
gone "$cmd_title" || fail "cmd did not go on after the program"
echo ok

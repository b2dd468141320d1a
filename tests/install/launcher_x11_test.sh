#!/usr/bin/env bash
# The installed launcher started the way a desktop starts it: under Xvfb, `gio launch` of the
# entry with a file opens the program in a terminal window (Debian's xterm, which GLib picks for
# Terminal=true), the answers are typed into that window with xdotool, and the drop lands next to
# the installed program. Then three files launched at once (bypass on: none asks) are appended
# whole and apart, and two launched at once with bypass off run in the one terminal, one after
# the other, each answered there in turn. With AMASSOR_SCREENSHOT=<file.png>, the drop run's window is saved
# there (ImageMagick's import).
# Usage: launcher_x11_test.sh <build folder> <source folder> <cmake>
source "$(dirname "$0")/common.sh"
need Xvfb xdotool xterm gio python3

# A folder name with characters that Exec must quote and escape.
prefix="$tmp/Ann's \"Chess\" \$games \`x\` (1)"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
export XDG_CACHE_HOME="$tmp/cache"
mkdir -p "$HOME"
install_to "$prefix"
entry=$(echo "$XDG_DATA_HOME"/applications/amassor-*.desktop)
(cd "$prefix" && printf '\n\n' | ./amassor >/dev/null 2>&1) || fail "the set-up failed"

start_x_server

# --- One file through the launcher, answered by keys typed into its terminal window.
mkdir -p "$tmp/downloads"
cp "$source_dir/samples/sample.pgn" "$tmp/downloads/new games.pgn"
gio launch "$entry" "$tmp/downloads/new games.pgn" >"$tmp/gio.log" 2>&1 ||
  fail "gio launch failed: $(cat "$tmp/gio.log")"
window=$(program_window)
answer "$window" y
crlf_block "$tmp/downloads/new games.pgn" >"$tmp/expected"
wait_for 30 same_file "$prefix/Amassed.pgn" "$tmp/expected" ||
  fail "the drop did not land next to the installed program"
if [ -n "${AMASSOR_SCREENSHOT:-}" ]; then
  sleep 0.5   # for the picture only: let xterm draw the options menu
  import -window "$window" "$AMASSOR_SCREENSHOT"
fi
# b at the options menu: later drops ask nothing.
answer "$window" b
wait_for 30 no_program || fail "the program did not end after the options menu"
# The terminal was the program's own window: it closes with the program.
window_gone() { ! xdotool getwindowname "$window" >/dev/null 2>&1; }
wait_for 30 window_gone || fail "the terminal window stayed open after the program ended"

# --- Three files at once, as a file manager launches them (%F: the runner runs them in turn).
for n in 1 2 3; do
  python3 -c 'import sys
n = sys.argv[1]
with open(sys.argv[2], "w", newline="") as f:
    for g in range(4000):
        f.write(f"[Event \"File {n} game {g}\"]\r\n[Site \"?\"]\r\n\r\n1. e4 e5 {n}-{g} *\r\n\r\n")
' "$n" "$tmp/downloads/part $n.pgn"
done
cp "$prefix/Amassed.pgn" "$tmp/before"
gio launch "$entry" "$tmp/downloads/part 1.pgn" "$tmp/downloads/part 2.pgn" \
  "$tmp/downloads/part 3.pgn" >"$tmp/gio.log" 2>&1 || fail "gio launch failed: $(cat "$tmp/gio.log")"
started() { [ "$(program_pids | grep -c .)" -ge 1 ] || [ "$(stat -c %s "$prefix/Amassed.pgn")" -gt "$(stat -c %s "$tmp/before")" ]; }
wait_for 30 started || fail "the three launches started no program"
for n in 1 2 3; do crlf_block "$tmp/downloads/part $n.pgn" >"$tmp/block$n"; done
# The runner runs one file after another: between two runs no program runs, so the end is the
# three appended, and then no program left.
appended_whole_and_apart() {
  python3 - "${1:-check}" "$prefix/Amassed.pgn" "$tmp/before" "$tmp/block1" "$tmp/block2" \
    "$tmp/block3" <<'PY'
import itertools, sys
read = lambda p: open(p, "rb").read()
after, before, blocks = read(sys.argv[2]), read(sys.argv[3]), [read(p) for p in sys.argv[4:]]
ok = after.startswith(before) and any(after[len(before):] == b"".join(order)
                                      for order in itertools.permutations(blocks))
if not ok and sys.argv[1] == "describe":
    # What was appended instead: where each whole block stands in it, if anywhere.
    added = after[len(before):] if after.startswith(before) else None
    print("collection kept its start:", added is not None, "| appended bytes:",
          len(added) if added is not None else "?", "| blocks:", [len(b) for b in blocks],
          "| found at:", [added.find(b) if added is not None else "?" for b in blocks])
sys.exit(0 if ok else 1)
PY
}
wait_for 120 appended_whole_and_apart ||
  fail "the three files are not appended whole and apart ($(appended_whole_and_apart describe);" \
    "programs running: $(program_pids | wc -l))"
wait_for 120 no_program || fail "the three drops did not end"
# The terminals on this test's display.
terminals() {
  local pid count=0
  for pid in $(pgrep -x xterm); do
    grep -qszxF "DISPLAY=$DISPLAY" "/proc/$pid/environ" && count=$((count + 1))
  done
  echo "$count"
}
no_terminal() { [ "$(terminals)" -eq 0 ]; }
wait_for 30 no_terminal || fail "the terminal of the three drops stayed open"

# --- Two files at once with bypass off (a new set-up): one terminal, the program run for each
# file in turn, each question answered in that terminal.
rm -f "$prefix/Amassed.pgn" "$prefix/Amassor.INI"
(cd "$prefix" && printf '\n\n' | ./amassor >/dev/null 2>&1) || fail "the second set-up failed"
cp "$source_dir/samples/sample.pgn" "$tmp/downloads/a.pgn"
cp "$tmp/downloads/part 2.pgn" "$tmp/downloads/b.pgn"
gio launch "$entry" "$tmp/downloads/a.pgn" "$tmp/downloads/b.pgn" >"$tmp/gio.log" 2>&1 ||
  fail "gio launch failed: $(cat "$tmp/gio.log")"
# The window of the terminal that runs program <pid>: the nearest process above it that has one.
window_of() {
  local pid=$1 level found
  for level in 1 2 3 4; do
    pid=$(ps -o ppid= -p "$pid" | tr -d ' ')
    [ -n "$pid" ] && [ "$pid" -gt 1 ] || break
    found=$(xdotool search --pid "$pid" 2>/dev/null | head -n 1)
    [ -z "$found" ] || { echo "$found"; return 0; }
  done
  return 1
}
wait_for 30 one_raw_program || fail "the first of two files started no program"
first=$(program_pids)
wait_for 30 window_of "$first" >/dev/null || fail "no terminal window for the first run"
first_window=$(window_of "$first")
[ "$(terminals)" -eq 1 ] || fail "two files opened $(terminals) terminals"
answer "$first_window" y
crlf_block "$tmp/downloads/a.pgn" >"$tmp/expected"
wait_for 30 same_file "$prefix/Amassed.pgn" "$tmp/expected" || fail "the first file was not appended"
[ "$(program_pids)" = "$first" ] || fail "the second run started before the first ended"
answer "$first_window" ""   # leaves the options menu
second_run() {
  local pid
  pid=$(program_pids)
  [ -n "$pid" ] && [ "$pid" != "$first" ] && one_raw_program
}
wait_for 30 second_run || fail "the second file's run did not start after the first"
second=$(program_pids)
[ "$(window_of "$second")" = "$first_window" ] || fail "the second run is not in the first's terminal"
[ "$(terminals)" -eq 1 ] || fail "the second run opened a terminal of its own"
answer "$first_window" y
crlf_block "$tmp/downloads/b.pgn" >>"$tmp/expected"
wait_for 30 same_file "$prefix/Amassed.pgn" "$tmp/expected" ||
  fail "the two files are not appended in order"
answer "$first_window" ""
wait_for 30 no_program || fail "the second run did not end after the options menu"
window="$first_window"
wait_for 30 window_gone || fail "the terminal stayed open after the last run"
echo "launcher test passed"

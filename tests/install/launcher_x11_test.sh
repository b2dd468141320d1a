#!/usr/bin/env bash
# The installed launcher started the way a desktop starts it: under Xvfb, `gio launch` of the
# entry with a file opens the program in a terminal window (Debian's xterm, which GLib picks for
# Terminal=true), the answers are typed into that window with xdotool, and the drop lands next to
# the installed program. Then three files launched at once (three processes, as for %f) are
# appended whole and apart. With AMASSOR_SCREENSHOT=<file.png>, the drop run's window is saved
# there (ImageMagick's import).
# Usage: launcher_x11_test.sh <build folder> <source folder> <cmake>
source "$(dirname "$0")/common.sh"
need Xvfb xdotool xterm gio python3

prefix="$tmp/Ann's Chess"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
export XDG_CACHE_HOME="$tmp/cache"
mkdir -p "$HOME"
install_to "$prefix"
entry=$(echo "$XDG_DATA_HOME"/applications/amassor-*.desktop)
(cd "$prefix" && printf '\n\n' | ./amassor >/dev/null 2>&1) || fail "the set-up failed"

# A private X server on a free display.
exec 5>"$tmp/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
exec 5>&-
cleanups+=("kill $xvfb; wait $xvfb 2>/dev/null")
wait_for 30 test -s "$tmp/display" || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
export DISPLAY=":$(head -n 1 "$tmp/display")"
unset DBUS_SESSION_BUS_ADDRESS

# The running copies of the installed program, by their executable.
program_pids() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$prefix/amassor" ] && echo "${p#/proc/}"
  done
  return 0
}
# True when program <pid> reads a terminal that it has put in raw mode (its console is up, so
# keys typed from now on wait in the terminal for its line reads).
reads_raw_terminal() {
  python3 - "$1" <<'PY'
import os, sys, termios
try:
    fd = os.open(os.readlink(f"/proc/{sys.argv[1]}/fd/0"), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    raw = not termios.tcgetattr(fd)[3] & termios.ICANON
except OSError:
    raw = False
sys.exit(0 if raw else 1)
PY
}
one_raw_program() {
  local pids
  pids=$(program_pids)
  [ "$(echo "$pids" | grep -c .)" -eq 1 ] && reads_raw_terminal "$pids"
}
no_program() { [ -z "$(program_pids)" ]; }
same_file() { cmp -s "$1" "$2"; }

# --- One file through the launcher, answered by keys typed into its terminal window.
mkdir -p "$tmp/downloads"
cp "$source_dir/samples/sample.pgn" "$tmp/downloads/new games.pgn"
gio launch "$entry" "$tmp/downloads/new games.pgn" >"$tmp/gio.log" 2>&1 ||
  fail "gio launch failed: $(cat "$tmp/gio.log")"
window=$(timeout 30 xdotool search --sync --class xterm | head -n 1) || fail "no terminal window"
wait_for 30 one_raw_program || fail "the program did not start in the terminal"
xdotool windowfocus --sync "$window"
xdotool type --delay 20 y
xdotool key Return
crlf_block "$tmp/downloads/new games.pgn" >"$tmp/expected"
wait_for 30 same_file "$prefix/Amassed.pgn" "$tmp/expected" ||
  fail "the drop did not land next to the installed program"
if [ -n "${AMASSOR_SCREENSHOT:-}" ]; then
  sleep 0.5   # for the picture only: let xterm draw the options menu
  import -window "$window" "$AMASSOR_SCREENSHOT"
fi
# b at the options menu: later drops ask nothing.
xdotool type --delay 20 b
xdotool key Return
wait_for 30 no_program || fail "the program did not end after the options menu"

# --- Three files at once, as a file manager launches them for %f: one process each.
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
wait_for 120 no_program || fail "the three drops did not end"
for n in 1 2 3; do crlf_block "$tmp/downloads/part $n.pgn" >"$tmp/block$n"; done
python3 - "$prefix/Amassed.pgn" "$tmp/before" "$tmp/block1" "$tmp/block2" "$tmp/block3" <<'PY' ||
import itertools, sys
read = lambda p: open(p, "rb").read()
after, before, blocks = read(sys.argv[1]), read(sys.argv[2]), [read(p) for p in sys.argv[3:]]
ok = after.startswith(before) and any(after[len(before):] == b"".join(order)
                                      for order in itertools.permutations(blocks))
sys.exit(0 if ok else 1)
PY
  fail "the three files are not appended whole and apart"
echo "launcher test passed"

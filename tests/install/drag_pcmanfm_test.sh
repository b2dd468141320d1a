#!/usr/bin/env bash
# A real drag and drop: under Xvfb, PCManFM shows a folder with the installed launcher and a PGN
# file; the file is dragged onto the launcher with the mouse (xdotool), the program opens in a
# terminal window, the answers are typed there, and the drop lands next to the installed program.
# Usage: drag_pcmanfm_test.sh <build folder> <source folder> <cmake>
source "$(dirname "$0")/common.sh"
need Xvfb xdotool xterm pcmanfm xwd python3

prefix="$tmp/Chess"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
export XDG_CACHE_HOME="$tmp/cache"
mkdir -p "$HOME"
install_to "$prefix"
(cd "$prefix" && printf '\n\n' | ./amassor >/dev/null 2>&1) || fail "the set-up failed"

# The folder the user drags from, holding a copy of the launcher (as on a desktop) and the file.
games="$HOME/games"
mkdir -p "$games"
cp "$XDG_DATA_HOME"/applications/amassor-*.desktop "$games/"
cp "$source_dir/samples/sample.pgn" "$games/new-games.pgn"

start_x_server

# Where the launcher's icon (our pawn) and, right of it, the file's icon are drawn.
shown() {
  xwd -root -silent >"$tmp/screen.xwd" &&
    read -r lx ly < <(python3 "$here/screen_find.py" "$tmp/screen.xwd" launcher 2>/dev/null)
}
# PCManFM showing the folder, or PCManFM gone (then waiting longer cannot help).
shown_or_gone() { shown || ! kill -0 "$pcmanfm" 2>/dev/null; }
# A PCManFM that dies at its start (on a busy machine it can fail to open a display that is
# there) is the machine's fault: it is started again, up to three times, and the X server with
# it when the display is gone.
for attempt in 1 2 3; do
  display_usable || start_x_server
  pcmanfm --no-desktop "$games" >"$tmp/pcmanfm.log" 2>&1 &
  pcmanfm=$!
  cleanups+=("kill $pcmanfm 2>/dev/null; wait $pcmanfm 2>/dev/null")
  wait_for 120 shown_or_gone || fail "PCManFM shows no launcher: $(cat "$tmp/pcmanfm.log")"
  kill -0 "$pcmanfm" 2>/dev/null && break
  wait "$pcmanfm" 2>/dev/null || true
  [ "$attempt" -lt 3 ] || fail "PCManFM ended at its start: $(cat "$tmp/pcmanfm.log")"
  echo "note: PCManFM attempt $attempt ended at its start: $(cat "$tmp/pcmanfm.log")" >&2
done
read -r fx fy < <(python3 "$here/screen_find.py" "$tmp/screen.xwd" right-of "$lx" "$ly" $((lx + 45))) ||
  fail "no file right of the launcher"

# Press on the file, move onto the launcher in small steps (a drag starts after a few pixels of
# motion), release. A drag the toolkit missed is tried again.
drag() {
  local x
  xdotool mousemove "$fx" "$fy"
  xdotool mousedown 1
  for ((x = fx; x >= lx; x -= 4)); do
    xdotool mousemove "$x" "$fy"
    sleep 0.02
  done
  xdotool mousemove "$lx" "$ly"
  sleep 0.3
  xdotool mouseup 1
}
started() { [ -n "$(program_pids)" ]; }
for attempt in 1 2 3; do
  drag
  wait_for 10 started && break
  [ "$attempt" -lt 3 ] || fail "dropping the file on the launcher started no program"
done

window=$(program_window)
answer "$window" y
crlf_block "$games/new-games.pgn" >"$tmp/expected"
wait_for 30 same_file "$prefix/Amassed.pgn" "$tmp/expected" ||
  fail "the dragged file did not land next to the installed program"
answer "$window" ""
wait_for 30 no_program || fail "the program did not end after the options menu"
echo "drag test passed"

#!/usr/bin/env bash
# The launcher's runner (share/amassor/run), in a terminal of its own (tmux), as the launcher
# starts it with the files dropped at once: the program runs once per file, in turn, each run
# asking its question; a declined file does not stop the rest; a Ctrl+C, a fatal error or a
# closed window stops them, the runner names every file not appended (the ones it did not run,
# and the stopped run's own unless it was stopped after its append, at the options menu or in
# the flash) and, where the window is still there, waits for Enter. With no file or one, the
# runner becomes the program itself.
# Usage: runner_test.sh <build folder> <source folder> <cmake>
source "$(dirname "$0")/common.sh"
need tmux python3

prefix="$tmp/Chess"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data"
mkdir -p "$HOME"
install_to "$prefix"
runner="$prefix/share/amassor/run"
collection="$prefix/Amassed.pgn"
(cd "$prefix" && printf '\n\n' | ./amassor >/dev/null 2>&1) || fail "the set-up failed"

mkdir -p "$tmp/games"
for name in a b c; do
  printf '[Event "Game %s"]\r\n\r\n1. e4 e5 *\r\n' "$name" >"$tmp/games/$name.pgn"
  crlf_block "$tmp/games/$name.pgn" >"$tmp/block.$name"
done

socket="amassor-runner-$$"
tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanups+=("tmux -L $socket kill-server 2>/dev/null")

# start <files...>: the runner in a new 100 x 50 terminal that stays once it has ended.
start() {
  tm kill-server 2>/dev/null || true
  rm -f "$collection" "$collection.log"  # each case a new collection, with no drops logged
  tm new-session -d -s run -x 100 -y 50 -- "$runner" "$@" \; set-option -t run remain-on-exit on
  runner_pid=$(tm list-panes -t run -F '#{pane_pid}')
}
screen() { tm capture-pane -p -t run -S -200; }
# shows <count> <text>: the screen holds the text at least count times.
shows() { [ "$(screen | grep -cF -- "$2")" -ge "$1" ]; }
expect() { wait_for 30 shows "$1" "$2" || fail "$case: no \"$2\" (x$1) on the screen:"$'\n'"$(screen)"; }
keys() { tm send-keys -t run "$@"; }
ended() { [ "$(tm list-panes -t run -F '#{pane_dead}' 2>/dev/null)" = 1 ]; }
expect_end() { wait_for 30 ended || fail "$case: the runner did not end:"$'\n'"$(screen)"; }
# collection_is <names...>: the collection holds exactly those files' blocks, in that order
# (none: no collection, or an empty one).
collection_is() {
  local name
  : >"$tmp/expected"
  for name in "$@"; do cat "$tmp/block.$name" >>"$tmp/expected"; done
  if [ -s "$tmp/expected" ]; then
    cmp -s "$collection" "$tmp/expected" || fail "$case: the collection is not $*"
  else
    [ ! -s "$collection" ] || fail "$case: something was appended: $(cat "$collection")"
  fi
}
not_stopped() { ! shows 1 "Amassor stopped" || fail "$case: the runner says it stopped"; }

g="$tmp/games"

case="each file in turn, a declined one does not stop the rest"
start "$g/a.pgn" "$g/b.pgn" "$g/c.pgn"
expect 1 "Is this correct? y/n >"
keys n Enter
expect 1 "The program will exit..."
keys Enter
expect 2 "Is this correct? y/n >"
keys y Enter
expect 1 "Options (or press Enter to exit)"
keys Enter
expect 3 "Is this correct? y/n >"
keys y Enter
expect 2 "Options (or press Enter to exit)"
keys Enter
expect_end
not_stopped
collection_is b c
# (Each run ended at once, as in a shell: a run that waited inactive would have held the next.)

# Runs that stop the rest: the keys that stop them, the files the runner then names.
stop_case() {
  local files_named=$1 appended=$2
  shift 2
  local file
  expect 1 "Press Enter to close this window..."
  if [ "$files_named" = none ]; then
    ! shows 1 "not appended" || fail "$case: files named although none was left"
  else
    for file in $files_named; do
      shows 1 "    $g/$file.pgn" || fail "$case: $file.pgn is not named:"$'\n'"$(screen)"
    done
  fi
  sleep 0.3
  ! ended || fail "$case: the runner did not wait for Enter"
  keys Enter
  expect_end
  collection_is $appended
}

case="Ctrl+C at the first question"
start "$g/a.pgn" "$g/b.pgn" "$g/c.pgn"
expect 1 "Is this correct? y/n >"
keys C-c
expect 1 "Amassor stopped; these 3 files were not appended:"
stop_case "a b c" ""

case="Ctrl+C at the second question"
start "$g/a.pgn" "$g/b.pgn" "$g/c.pgn"
expect 1 "Is this correct? y/n >"
keys y Enter
expect 1 "Options (or press Enter to exit)"
keys Enter
expect 2 "Is this correct? y/n >"
keys C-c
expect 1 "Amassor stopped; these 2 files were not appended:"
stop_case "b c" "a"

case="Ctrl+C in the last run"
start "$g/a.pgn" "$g/b.pgn"
expect 1 "Is this correct? y/n >"
keys y Enter
expect 1 "Options (or press Enter to exit)"
keys Enter
expect 2 "Is this correct? y/n >"
keys C-c
expect 1 "Amassor stopped; this file was not appended:"
stop_case "b" "a"

case="Ctrl+C at the second file's options menu (appended: not named)"
start "$g/a.pgn" "$g/b.pgn" "$g/c.pgn"
expect 1 "Is this correct? y/n >"
keys y Enter
expect 1 "Options (or press Enter to exit)"
keys Enter
expect 2 "Is this correct? y/n >"
keys y Enter
expect 2 "Options (or press Enter to exit)"
keys C-c
expect 1 "Amassor stopped; this file was not appended:"
! shows 1 "    $g/b.pgn" || fail "$case: b.pgn, appended, is named"
stop_case "c" "a b"

case="a fatal error answered with Enter"
start "$g/missing.pgn" "$g/a.pgn"
expect 1 "Press Enter to Halt..."
keys Enter
expect 1 "Amassor stopped; these 2 files were not appended:"
stop_case "missing a" ""

case="a fatal error answered with text (the box)"
start "$g/missing.pgn" "$g/a.pgn"
expect 1 "Press Enter to Halt..."
keys x Enter
# The box is drawn over the text in the terminal; Enter closes it.
wait_for 30 shows 1 "OK" || fail "$case: no box:"$'\n'"$(screen)"
keys Enter
expect 1 "Amassor stopped; these 2 files were not appended:"
stop_case "missing a" ""

case="the window closed at the first question"
start "$g/a.pgn" "$g/b.pgn"
expect 1 "Is this correct? y/n >"
program=$(program_pids)
[ -n "$program" ] || fail "$case: no program runs"
tm kill-server
gone() { ! kill -0 "$runner_pid" 2>/dev/null && no_program; }
wait_for 30 gone || fail "$case: the runner or the program still runs"
sleep 0.5
no_program || fail "$case: a run started after the window closed"
collection_is

case="Ctrl+C in the second file's flash (appended: not named)"
start "$g/a.pgn" "$g/b.pgn" "$g/c.pgn"
expect 1 "Is this correct? y/n >"
keys y Enter
expect 1 "Options (or press Enter to exit)"
keys b Enter
# b runs under bypass: no question, and its summary stays up for the flash (2 s).
expect 2 "games appended to Amassed.pgn"
keys C-c
expect 1 "Amassor stopped; this file was not appended:"
! shows 1 "    $g/b.pgn" || fail "$case: b.pgn, appended, is named"
stop_case "c" "a b"
# The set-up again: no bypass for the cases below.
rm -f "$collection"
(cd "$prefix" && printf '\n\n' | ./amassor >/dev/null 2>&1) || fail "the set-up failed"

# With no file (from the menu) and with one, the terminal's process is the program itself: the
# window is its own, as when the program is started for one file.
for files in none one; do
  case="the runner with $files file"
  if [ $files = none ]; then start; else start "$g/a.pgn"; fi
  if [ $files = none ]; then expect 1 "Drag/Drop Destination file >"; else expect 1 "Is this correct? y/n >"; fi
  [ "$(readlink "/proc/$runner_pid/exe")" = "$prefix/amassor" ] ||
    fail "$case: the terminal runs $(readlink "/proc/$runner_pid/exe"), not the program"
  tm kill-server
  wait_for 30 no_program || fail "$case: the program still runs"
done
# The words the program leaves for the runner, on the descriptor AMASSOR_RUNNER_FD names:
# "appended" once its append is complete, then how it ended (on pipes: byte 3 is Ctrl+C); a value that names no descriptor from 3 to 255 that is
# open gets nothing, and nothing goes to the standard descriptors.
case="the program's words for the runner"
printf '\x03' >"$tmp/ctrl-c"
printf 'y\n\n' >"$tmp/yes"
printf 'x\n' >"$tmp/text"
printf 'y\n\x03' >"$tmp/menu-ctrl-c"
while read -r value input file expected; do
  : >"$tmp/word"
  rm -f "$collection" "$collection.log"  # each case a new collection, with no drops logged
  (cd "$prefix" && AMASSOR_RUNNER_FD=$value ./amassor "$g/$file" <"$tmp/$input" \
     >"$tmp/out" 2>"$tmp/err" 3>"$tmp/word") || true
  words=$(tr '\n' ' ' <"$tmp/word")
  [ "${words% }" = "${expected//+/ }" ] ||
    fail "$case: AMASSOR_RUNNER_FD=$value, $input: \"$words\", not \"$expected\""
  ! grep -qx -e closed -e inactive -e appended "$tmp/out" "$tmp/err" ||
    fail "$case: AMASSOR_RUNNER_FD=$value wrote the word to a standard descriptor"
done <<'ROWS'
3 yes a.pgn appended+closed
3 ctrl-c a.pgn inactive
3 menu-ctrl-c a.pgn appended+inactive
3 text missing.pgn inactive
03 yes a.pgn appended+closed
0 yes a.pgn
1 yes a.pgn
2 yes a.pgn
4 yes a.pgn
3x yes a.pgn
-3 yes a.pgn
256 yes a.pgn
ROWS
echo "runner test passed"

# Shared by the install tests: the build and source folders, a temporary folder removed at the
# end, failing with a message, bounded waits, installing, and reading the installed entry.
# Usage in a test: source "$(dirname "$0")/common.sh" <build folder> <source folder> <cmake>
set -euo pipefail

build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
cmake_command=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/amassor-install.XXXXXX")
chmod 755 "$tmp"
cleanups=()
cleanup() {
  local i
  for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[i]}" || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Exits with CTest's skip code when a tool is missing (scripts/install-deps installs them all).
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
  done
}

# wait_for <seconds> <command...>: runs the command every tenth of a second until it succeeds;
# false when the time runs out.
wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}

# install_to <prefix> [env assignments...]: cmake --install of this build into prefix, with the
# given environment; its output goes to $tmp/install.log.
install_to() {
  local prefix=$1
  shift
  env "$@" "$cmake_command" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log" >&2; fail "install into $prefix failed"; }
}

# entry_value <file> <key>: the value of key in the entry's [Desktop Entry] group, raw.
entry_value() {
  sed -n "/^\[Desktop Entry\]/,/^\[/{s/^$2=//p}" "$1"
}

# The CR LF form of a text file's lines, as a drop run writes them after its separator line.
crlf_block() {
  printf '\r\n'
  python3 -c 'import sys,re; d=open(sys.argv[1],"rb").read(); lines=re.split(rb"\r\n|\r|\n", d)
if lines and lines[-1]==b"": lines.pop()
sys.stdout.buffer.write(b"".join(l+b"\r\n" for l in lines))' "$1"
}

# --- For the tests under an X server.

# display_usable: true when a client can connect to $DISPLAY and read the screen's size.
display_usable() { xdotool getdisplaygeometry >/dev/null 2>&1; }

# start_x_server: a private Xvfb on a free display, stopped at the end; exports DISPLAY. The
# server counts as started once a client has connected to it (not once it has named its display:
# on a busy machine a server can still die after that, e.g. losing a display to another server).
# A server that does not come up is the machine's fault, not the program's: it is started again,
# up to three times.
start_x_server() {
  local attempt
  unset DBUS_SESSION_BUS_ADDRESS
  for attempt in 1 2 3; do
    rm -f "$tmp/display"
    exec 5>"$tmp/display"
    Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
    xvfb=$!
    exec 5>&-
    cleanups+=("kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null")
    x_server_named() { test -s "$tmp/display" || ! kill -0 "$xvfb" 2>/dev/null; }
    if wait_for 30 x_server_named && [ -s "$tmp/display" ]; then
      export DISPLAY=":$(head -n 1 "$tmp/display")"
      x_server_up() { display_usable || ! kill -0 "$xvfb" 2>/dev/null; }
      if wait_for 30 x_server_up && kill -0 "$xvfb" 2>/dev/null && display_usable; then
        return 0
      fi
    fi
    echo "note: Xvfb attempt $attempt did not come up: $(cat "$tmp/xvfb.log")" >&2
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  done
  fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
}

# The running copies of the installed program "$prefix/amassor", by their executable.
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

# program_window: prints the window of the terminal that runs the one running program (found by
# the terminal's process, whichever terminal the desktop chose), once the program reads keys.
program_window() {
  local terminal
  wait_for 30 one_raw_program || fail "the program did not start in a terminal"
  terminal=$(ps -o ppid= -p "$(program_pids)" | tr -d ' ')
  timeout 30 xdotool search --sync --pid "$terminal" | head -n 1 | grep . ||
    fail "no window of the terminal $(ps -o args= -p "$terminal")"
}

# answer <window> <text>: types text and Enter into the window.
answer() {
  xdotool windowfocus --sync "$1"
  [ -z "$2" ] || xdotool type --delay 20 "$2"
  xdotool key Return
}

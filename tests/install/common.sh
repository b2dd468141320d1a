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

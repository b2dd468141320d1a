#!/usr/bin/env bash
# Installs that must write nothing where they should not: into a folder the user may not write
# (run as an ordinary user), with a desktop data folder the user may not write, and with DESTDIR
# (everything under it, the entry still naming the final folder).
# Usage: refusal_test.sh <build folder> <source folder> <cmake>
source "$(dirname "$0")/common.sh"
need setpriv python3

# The ordinary user: nobody, when it can read this build; otherwise root without the
# capabilities that let it write where the permissions say no (the build may sit in a folder
# only root can enter).
as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
if ! "${as_user[@]}" test -r "$build/cmake_install.cmake" 2>/dev/null ||
   ! "${as_user[@]}" test -r "$source_dir/cmake/desktop_install.cmake" 2>/dev/null; then
  as_user=(setpriv --bounding-set=-dac_override,-dac_read_search,-fowner --inh-caps=-all)
fi
owned=(chown 65534:65534)

# A folder the user may not write, and data and home folders of the user's own.
locked="$tmp/locked"
mkdir -p "$locked" "$tmp/user/data" "$tmp/user/home"
"${owned[@]}" "$tmp/user" "$tmp/user/data" "$tmp/user/home"
"${owned[@]}" "$locked"
chmod 555 "$locked"

refused() {  # refused <what> <prefix> <data home>: the install fails, says why, writes nothing
  local before after
  before=$(find "$tmp" -path "$tmp/user/log" -prune -o -print | sort)
  if HOME="$tmp/user/home" XDG_DATA_HOME="$3" "${as_user[@]}" \
      "$cmake_command" --install "$build" --prefix "$2" >"$tmp/user/log" 2>&1; then
    cat "$tmp/user/log" >&2
    fail "$1: the install went ahead"
  fi
  # CMake wraps the message's lines.
  local said
  said=$(tr -s ' \n' '  ' <"$tmp/user/log")
  [[ $said == *"you may not write to that folder"* ]] ||
    { cat "$tmp/user/log" >&2; fail "$1: no clear message"; }
  [[ $said == *"Nothing was installed."* ]] || fail "$1: the message does not say so"
  after=$(find "$tmp" -path "$tmp/user/log" -prune -o -print | sort)
  [ "$before" = "$after" ] || fail "$1: files were written: $(diff <(echo "$before") <(echo "$after"))"
}
"${owned[@]}" "$tmp"   # the user's log goes under it; nothing else is written there
refused "install folder" "$locked/Chess" "$tmp/user/data"
refused "install folder itself" "$locked" "$tmp/user/data"
refused "desktop data folder" "$tmp/user/Chess" "$locked/data"
chown 0:0 "$tmp"

# Folder names the install or a launcher cannot carry: refused, nothing written.
for name in 'Chess 100%' 'Chess\Games' 'Chess;Games' $'Chess\nGames'; do
  out=$(HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" \
    "$cmake_command" --install "$build" --prefix "$tmp/names/$name" 2>&1) &&
    fail "the folder $name was taken"
  [[ $(tr -s ' \n' '  ' <<<"$out") == *"Nothing was installed."* ]] || fail "the folder $name: $out"
  [ ! -e "$tmp/names" ] && [ ! -e "$tmp/data" ] || fail "the folder $name: files were written"
done

# No folder named: the build has no default folder (CMake's /usr/local is no folder of the
# user's). Only where this build was configured without one; staged, so nothing can land there.
if grep -qx 'CMAKE_INSTALL_PREFIX:PATH=' "$build/CMakeCache.txt"; then
  out=$(DESTDIR="$tmp/nowhere" HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" \
    "$cmake_command" --install "$build" 2>&1) && fail "an install with no folder went ahead"
  [[ $(tr -s ' \n' '  ' <<<"$out") == *"name the folder to install into with --prefix"* ]] ||
    fail "an install with no folder: $out"
  [ ! -e "$tmp/nowhere" ] && [ ! -e "$tmp/data" ] && [ ! -e "$tmp/home" ] ||
    fail "an install with no folder wrote files"
fi

# DESTDIR: every file under it, the entry and the uninstall script naming the final folder.
stage="$tmp/stage"
final="/opt/amassor-destdir-test-$$/Chess"
[ ! -e "${final%/Chess}" ] || fail "$final exists already"
install_to "$final" DESTDIR="$stage" HOME="$tmp/home" XDG_DATA_HOME="$tmp/data"
[ ! -e "${final%/Chess}" ] || { rm -rf "${final%/Chess}"; fail "DESTDIR: wrote into $final"; }
[ ! -e "$tmp/data" ] && [ ! -e "$tmp/home" ] || fail "DESTDIR: wrote into the real data folder"
[ -x "$stage$final/amassor" ] || fail "DESTDIR: no program under the stage"
[ -f "$stage$final/share/man/man1/amassor.1" ] || fail "DESTDIR: no man page under the stage"
shopt -s nullglob
entries=("$stage$tmp/data"/applications/amassor-*.desktop)
[ ${#entries[@]} -eq 1 ] || fail "DESTDIR: expected one entry under the stage"
[ "$(entry_value "${entries[0]}" Path)" = "$final" ] || fail "DESTDIR: Path names the stage"
grep -q "^rm -f -- '$final/amassor'$" "$stage$final/share/amassor/uninstall" ||
  fail "DESTDIR: the uninstall script does not name the final folder"
echo "refusal test passed"

#!/usr/bin/env bash
# The desktop install into a folder of the user's choice: the program and man page in place, a
# valid desktop entry that starts that program in its folder, the launcher's runs landing next
# to the installed program, distinct launchers for two folders, and the uninstall.
# Usage: install_test.sh <build folder> <source folder> <cmake>
source "$(dirname "$0")/common.sh"
need desktop-file-validate mandoc man python3

# A folder name with characters that Exec must quote and escape.
prefix="$tmp/Ann's \"Chess\" \$games \`x\` (1)"
data="$tmp/data"
home="$tmp/home"
mkdir -p "$home"
install_to "$prefix" HOME="$home" XDG_DATA_HOME="$data"

# --- What landed where.
[ -x "$prefix/amassor" ] || fail "the program is not in the install folder"
cmp -s "$prefix/share/man/man1/amassor.1" "$source_dir/docs/amassor.1" ||
  fail "the man page is not under share/man/man1"
lint=$(mandoc -T lint -W all "$prefix/share/man/man1/amassor.1" 2>&1) || fail "mandoc: $lint"
[ -z "$lint" ] || fail "mandoc: $lint"
page=$(MANWIDTH=80 man -l "$prefix/share/man/man1/amassor.1" 2>/dev/null)
grep -q "EXIT STATUS" <<<"$page" || fail "man -l does not render the page"
# Its header and footer name the program and the version the build says, not BSD.
version=$(sed -n 's/^project(Amassor VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"
head -n 1 <<<"$page" | grep -q '^AMASSOR(1)  *Amassor General Commands Manual  *AMASSOR(1)$' ||
  fail "man -l header: $(head -n 1 <<<"$page")"
tail -n 1 <<<"$page" | grep -q "^Amassor $version  .*  Amassor $version\$" ||
  fail "man -l footer: $(tail -n 1 <<<"$page")"
! grep -q BSD <<<"$page" || fail "man -l still says BSD"

shopt -s nullglob
entries=("$data"/applications/amassor-*.desktop)
[ ${#entries[@]} -eq 1 ] || fail "expected one entry, found: ${entries[*]}"
entry=${entries[0]}
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"

exec_value=$(entry_value "$entry" Exec)
[ "$(entry_value "$entry" Path)" = "$prefix" ] || fail "Path is not the install folder"
[ "$(entry_value "$entry" Terminal)" = true ] || fail "Terminal is not true"
[ "$(entry_value "$entry" Categories)" = "Game;BoardGame;" ] || fail "Categories"
[ "$(entry_value "$entry" Name)" = "Amassor (${prefix##*/})" ] || fail "Name: $(entry_value "$entry" Name)"
! grep -q '^MimeType=' "$entry" || fail "the entry claims file types"
icon=$(entry_value "$entry" Icon)
for size in 16 22 24 32 48 64 128 256; do
  cmp -s "$data/icons/hicolor/${size}x$size/apps/$icon.png" \
    "$source_dir/resources/icons/hicolor/${size}x$size/apps/amassor.png" ||
    fail "icon $icon missing at $size"
done
[ -f "$data/icons/hicolor/scalable/apps/$icon.svg" ] || fail "scalable icon missing"

# Exec, as a launcher reads it: the installed runner, then all the dropped files (%F), or none.
runner="$prefix/share/amassor/run"
[ -x "$runner" ] || fail "the runner is not installed"
mapfile -t argv < <(python3 "$here/exec_line.py" "$exec_value" "@FILE1@" "@FILE2@")
[ "${argv[*]}" = "$runner @FILE1@ @FILE2@" ] || fail "Exec runs: ${argv[*]}"
mapfile -t argv < <(python3 "$here/exec_line.py" "$exec_value")
[ "${argv[*]}" = "$runner" ] || fail "Exec runs with no file: ${argv[*]}"

# --- The launcher's runs. The set-up first, as a launcher starts it with no file: in Path.
(cd "$prefix" && printf '\n\n' | "${argv[0]}" >"$tmp/setup.out" 2>&1) ||
  { cat "$tmp/setup.out" >&2; fail "the set-up failed"; }
[ -f "$prefix/Amassor.INI" ] || fail "the set-up stored no settings next to the program"

# Then a drop, with %f replaced by a file in another folder, started from yet another folder.
mkdir -p "$tmp/downloads" "$tmp/elsewhere"
cp "$source_dir/samples/sample.pgn" "$tmp/downloads/new games.pgn"
mapfile -t argv < <(python3 "$here/exec_line.py" "$exec_value" "$tmp/downloads/new games.pgn")
(cd "$tmp/elsewhere" && printf 'y\n\n' | "${argv[@]}" >"$tmp/drop.out" 2>&1) ||
  { cat "$tmp/drop.out" >&2; fail "the drop run failed"; }
crlf_block "$tmp/downloads/new games.pgn" >"$tmp/expected"
cmp -s "$prefix/Amassed.pgn" "$tmp/expected" || fail "the collection next to the program differs"
grep -q " 3 games appended to Amassed.pgn" "$tmp/drop.out" || fail "no summary: $(cat "$tmp/drop.out")"
[ -z "$(ls -A "$tmp/elsewhere")" ] || fail "the drop wrote into the current folder"

# --- A second folder of the same name, in the home folder: its own entry file and its own name
# (the whole folder, home shown as ~); installing the first again changes neither.
second="$home/${prefix##*/}"
install_to "$second" HOME="$home" XDG_DATA_HOME="$data"
install_to "$prefix" HOME="$home" XDG_DATA_HOME="$data"
entries=("$data"/applications/amassor-*.desktop)
[ ${#entries[@]} -eq 2 ] || fail "expected two entries, found: ${entries[*]}"
other=${entries[0]}
[ "$other" != "$entry" ] || other=${entries[1]}
[ "$(entry_value "$other" Path)" = "$second" ] || fail "the second entry's Path"
[ "$(entry_value "$other" Name)" = "Amassor (~/${prefix##*/})" ] || fail "second Name: $(entry_value "$other" Name)"
[ "$(entry_value "$entry" Name)" = "Amassor (${prefix##*/})" ] || fail "reinstalling renamed the first"
[ "$(entry_value "$other" Icon)" != "$icon" ] || fail "both launchers share an icon file"
out=$(desktop-file-validate "$other" 2>&1) && [ -z "$out" ] || fail "second entry: $out"

# --- Uninstalling the first removes its files only, and keeps the user's settings and collection.
# Through the command the install showed, as a user pastes it (the folder's name needs quotes).
shown=$(sed -n 's/^-- To remove this install: //p' "$tmp/install.log")
[ -n "$shown" ] || fail "the install shows no uninstall command: $(cat "$tmp/install.log")"
bash -c "$shown" >/dev/null || fail "the uninstall command the install shows failed: $shown"
[ ! -e "$entry" ] || fail "the uninstall left the entry"
[ -z "$(find "$data/icons" -name "$icon.*")" ] || fail "the uninstall left icons"
left=$(cd "$prefix" && ls -A | sort | tr '\n' ' ')
[ "$left" = "Amassed.pgn Amassed.pgn.log Amassor.INI " ] || fail "after the uninstall the folder holds: $left"
[ -f "$other" ] && [ -x "$second/amassor" ] || fail "the uninstall touched the other install"
echo "install test passed"

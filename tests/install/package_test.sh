#!/usr/bin/env bash
# The Linux archive: `cpack -G TGZ` packs what `cmake --install` puts into a folder (the program
# and its man page) as amassor-<version>-linux-<machine>.tar.gz, and packaging leaves the
# desktop alone: no launcher, no icons, nothing under $XDG_DATA_HOME or $HOME. The unpacked
# program runs.
# Usage: package_test.sh <build folder> <source folder> <cmake>
source "$(dirname "$0")/common.sh"

export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data"
mkdir -p "$HOME" "$XDG_DATA_HOME"
cpack="$(dirname "$cmake_command")/cpack"
[ -x "$cpack" ] || cpack=cpack
(cd "$tmp" && "$cpack" -G TGZ --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1) ||
  fail "cpack failed: $(cat "$tmp/cpack.log" "$tmp"/out/_CPack_Packages/*/*/PreinstallOutput.log)"
tarball=$(echo "$tmp"/out/amassor-*-linux-*.tar.gz)
[ -f "$tarball" ] || fail "no amassor-<version>-linux-<machine>.tar.gz: $(ls "$tmp/out")"
top=$(basename "$tarball" .tar.gz)
listed=$(tar -tzf "$tarball" | grep -v '/$' | sort | tr '\n' ' ')
[ "$listed" = "$top/amassor $top/share/man/man1/amassor.1 " ] || fail "the archive holds: $listed"
left=$(find "$HOME" "$XDG_DATA_HOME" -mindepth 1 | head -5)
[ -z "$left" ] || fail "packaging wrote to the desktop's folders: $left"
mkdir "$tmp/unpacked"
tar -xzf "$tarball" -C "$tmp/unpacked"
"$tmp/unpacked/$top/amassor" --version | grep -q "^Amassor " || fail "the unpacked program does not run"
echo "package test passed"

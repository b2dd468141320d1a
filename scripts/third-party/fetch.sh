# Fetches third-party source packages at the versions scripts/third-party/pins names; sourced
# by scripts/build-archive-libs and scripts/build-sodium.
#
#   pinned_sources_init <cache> <work>  the folder that keeps the fetched source packages (so a
#                                       build with them there needs no network) and a scratch
#                                       folder for apt's lists
#   pinned_source <package> <into>      unpacks the package's source (Debian's patches applied)
#                                       into a new folder under <into>, prints nothing, and
#                                       appends "<package> <Debian version>" to the array
#                                       pinned_versions; stops the build with a message naming
#                                       the package and its pinned version when the archive
#                                       serves no source of it or its tarball's SHA-256 differs
#
# AMASSOR_PINS names another pins file (the tests of this script use one).
pins_file=${AMASSOR_PINS:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/pins}
pinned_versions=()

pinned_sources_init() {
  pinned_cache=$1
  pinned_work=$2
  pinned_apt_ready=
  mkdir -p "$pinned_cache"
}

# The pinned upstream version and SHA-256 of a package.
pin_of() {
  awk -v p="$1" '$1 == p { print $2, $3; found = 1 } END { exit !found }' "$pins_file" ||
    { echo "$1 is not pinned in $pins_file" >&2; exit 1; }
}

# A Debian version's upstream part: without its epoch and its Debian revision.
upstream_of() { local v=${1#*:}; echo "${v%-*}"; }

pinned_apt() {
  [ -n "$pinned_apt_ready" ] && return 0
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg apt="$pinned_work/apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
  {
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main"
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main"
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main"
  } >"$apt/sources.list"
  pinned_apt_opts=(-o "Dir::Etc::sourcelist=$apt/sources.list" -o "Dir::Etc::sourceparts=-"
                   -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
                   -o "APT::Sandbox::User=$(id -un)" -o "Debug::NoLocking=1" -q)
  # apt-get update can end well with nothing fetched (no network): the index is then missing.
  if ! apt-get "${pinned_apt_opts[@]}" update >"$pinned_work/apt-update.log" 2>&1 ||
     ! compgen -G "$apt/lists/*_Sources*" >/dev/null; then
    cat "$pinned_work/apt-update.log" >&2
    echo "could not read Debian's source index (no network?); the sources can be put in $pinned_cache" >&2
    exit 1
  fi
  pinned_apt_ready=1
}

# The newest .dsc in the cache of a Debian version of the pinned upstream version, if any.
cached_dsc() {
  local package=$1 upstream=$2 dsc version best= bestVersion=
  for dsc in "$pinned_cache/${package}_"*.dsc; do
    [ -f "$dsc" ] || continue
    version=$(sed -n 's/^Version: //p' "$dsc")
    [ "$(upstream_of "$version")" = "$upstream" ] || continue
    if [ -z "$best" ] || dpkg --compare-versions "$version" gt "$bestVersion"; then
      best=$dsc
      bestVersion=$version
    fi
  done
  echo "$best"
}

# Checks the upstream tarball a .dsc names against the pinned SHA-256.
check_tarball() {
  local package=$1 upstream=$2 sha=$3 dsc=$4 tarball
  tarball=$(sed -n '/^Checksums-Sha256:/,/^[A-Z]/p' "$dsc" | awk '{print $3}' |
            grep -E "\.orig\.tar\.[a-z0-9]+$" | head -1)
  [ -n "$tarball" ] && [ -f "$pinned_cache/$tarball" ] ||
    { echo "$package $upstream: its upstream tarball is missing beside $dsc" >&2; exit 1; }
  if [ "$(sha256sum <"$pinned_cache/$tarball" | cut -d' ' -f1)" != "$sha" ]; then
    echo "$package $upstream: $tarball does not match the SHA-256 pinned in $pins_file" >&2
    exit 1
  fi
}

pinned_source() {
  local package=$1 into=$2 upstream sha dsc version served
  read -r upstream sha < <(pin_of "$package")
  dsc=$(cached_dsc "$package" "$upstream")
  if [ -z "$dsc" ]; then
    pinned_apt
    served=$(apt-cache "${pinned_apt_opts[@]}" showsrc "$package" | sed -n 's/^Version: //p' |
             sort -u -r -V)
    # The newest revision of the pinned version that the archive still holds (the index may
    # name a superseded security upload the archive no longer has).
    for version in $served; do
      [ "$(upstream_of "$version")" = "$upstream" ] || continue
      if (cd "$pinned_cache" && apt-get "${pinned_apt_opts[@]}" source --download-only \
            --only-source "$package=$version" >"$pinned_work/fetch-$package.log" 2>&1); then
        dsc=$(cached_dsc "$package" "$upstream")
        break
      fi
    done
    if [ -z "$dsc" ]; then
      echo "$package $upstream (pinned in $pins_file): Debian's archive serves no source of" \
           "this version; it serves: $(echo $served | tr ' ' ',')" >&2
      exit 1
    fi
  fi
  check_tarball "$package" "$upstream" "$sha" "$dsc"
  version=$(sed -n 's/^Version: //p' "$dsc")
  mkdir -p "$into"
  dpkg-source -x "$dsc" "$into/$package-$upstream" >"$pinned_work/unpack-$package.log" 2>&1 ||
    { cat "$pinned_work/unpack-$package.log" >&2; echo "could not unpack $dsc" >&2; exit 1; }
  pinned_versions+=("$package $version")
}

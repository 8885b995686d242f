# Sourced by the scripts that build libraries from Debian's source packages
# (build-windows-deps.sh, build-portable-deps.sh): enabling deb-src and fetching and
# unpacking the accepted upstream version of each package.
# Needs: die, log, and before deps_setup: repo, prefix, work, packages, accepted.

# This machine's release (release), the upstream versions it accepts (upstream), the
# prefix and work tree made and the prefix made absolute, and sudo ("" as root).
deps_setup() { # message-when-the-release-is-not-accepted
  release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "${accepted[$release]:-}" ] || die "$1 (this is ${release:-an unnamed release})"
  declare -gA upstream
  local pair
  for pair in ${accepted[$release]}; do upstream[${pair%%=*}]=${pair#*=}; done
  mkdir -p "$prefix" "$work"
  prefix=$(cd "$prefix" && pwd)
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
}

have_deb_src() {
  grep -Eqs '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list ||
    grep -Eqs '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources
}

# Adds a deb-src entry copied from the machine's own entry, where there is none.
enable_deb_src() {
  have_deb_src && return 0
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    log "enabling deb-src from /etc/apt/sources.list.d/debian.sources"
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
      /etc/apt/sources.list.d/debian.sources |
      $sudo tee /etc/apt/sources.list.d/norvex-src.sources >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    log "enabling deb-src from /etc/apt/sources.list"
    sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' /etc/apt/sources.list |
      $sudo tee /etc/apt/sources.list.d/norvex-src.list >/dev/null
  else
    die "no apt source entry to copy for deb-src"
  fi
  $sudo apt-get update -q
}

# Source versions of a package in apt's Sources indexes, newest first.
src_versions() {
  { apt-cache showsrc "$1" 2>/dev/null || true; } | awk '/^Version:/ { print $2 }' | sort -Vru
}

upstream_of() {
  local up=${1#*:}
  up=${up%-*}
  echo "${up%%+*}"
}

# fetch_sources WORK RELEASE PACKAGE... : downloads into WORK/download the newest
# revision of upstream[PACKAGE] whose files the mirror has (a mirror may list a stable
# update's source before it carries its files) and unpacks each into WORK/src/PACKAGE.
# Fills the associative arrays version and dir, which the caller declares.
fetch_sources() {
  local work=$1 release=$2 p v all
  shift 2
  enable_deb_src
  [ -n "$(src_versions "$1")" ] || $sudo apt-get update -q
  local dl=$work/download
  mkdir -p "$dl"
  # apt drops privileges to _apt for downloads; let it write here to avoid its warning.
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown _apt "$dl"
  fi
  : >"$work/download.log"
  for p in "$@"; do
    all=$(src_versions "$p")
    [ -n "$all" ] || die "no source package $p"
    for v in $all; do
      [ "$(upstream_of "$v")" = "${upstream[$p]}" ] || continue
      log "downloading $p $v"
      if (cd "$dl" && apt-get source -q --download-only "$p=$v") >>"$work/download.log" 2>&1; then
        version[$p]=$v
        break
      fi
      log "the mirror has no complete source of $p $v"
    done
    [ -n "${version[$p]:-}" ] || {
      tail -n 20 "$work/download.log"
      die "$p: no source of upstream ${upstream[$p]} could be fetched on $release (Sources has $(echo $all)); update the recipe"
    }
  done
  local src=$work/src
  rm -rf "$src"
  mkdir -p "$src"
  for p in "$@"; do
    v=${version[$p]#*:}
    # apt already checked the files against the signed Sources index.
    dpkg-source --no-check -x "$dl/${p}_$v.dsc" "$src/$p" >/dev/null
    dir[$p]=$src/$p
  done
}

# The prefix's stamp: the release, the versions and a hash of the recipe's files
# (RECIPE_FILES, relative to $repo). Sets want_stamp and stamp.
deps_stamp() { # stamp-name recipe-file...
  local name=$1 recipe p
  shift
  recipe=$(cd "$repo" && find "$@" -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum)
  stamp=$prefix/.norvex-$name.stamp
  want_stamp=$(echo "release $release"; for p in "${packages[@]}"; do echo "$p ${upstream[$p]}"; done; echo "recipe ${recipe%% *}")
}

deps_up_to_date() {
  [ "${NORVEX_DEPS_REBUILD:-0}" != 1 ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want_stamp" ]
}

# Exits the script when the prefix is current; otherwise takes the work tree's lock
# (a concurrent run may have finished meanwhile) and empties a stale prefix of ours.
deps_begin() {
  if deps_up_to_date; then
    log "up to date in $prefix"
    exit 0
  fi
  exec 9>"$work/.lock"
  flock 9
  if deps_up_to_date; then
    log "up to date in $prefix"
    exit 0
  fi
  if [ -n "$(ls -A "$prefix")" ] && [ ! -f "$stamp" ]; then
    die "$prefix is not empty and was not made by this script"
  fi
  deps_start=$(date +%s)
}

# After fetch_sources: a stale or partial prefix of ours is wiped; anything else is left alone.
deps_clear_prefix() {
  if [ -n "$(ls -A "$prefix")" ]; then
    find "$prefix" -mindepth 1 -delete
  fi
  echo building >"$stamp"
  bld=$work/build
  rm -rf "$bld"
  mkdir -p "$bld"
}

# cmake_dep NAME SOURCE-DIR TARGET [cmake args...]: configures with ${common[@]}, builds
# TARGET and installs into the prefix; the log stays in the work tree.
cmake_dep() {
  local name=$1 srcdir=$2 target=$3
  shift 3
  log "building $name"
  cmake -S "$srcdir" -B "$bld/$name" "${common[@]}" "$@" >"$bld-$name.log" 2>&1 ||
    { tail -n 40 "$bld-$name.log"; die "configuring $name failed (log: $bld-$name.log)"; }
  cmake --build "$bld/$name" -j "$jobs" --target "$target" >>"$bld-$name.log" 2>&1 ||
    { tail -n 40 "$bld-$name.log"; die "building $name failed (log: $bld-$name.log)"; }
  cmake --install "$bld/$name" >>"$bld-$name.log" 2>&1 ||
    { tail -n 40 "$bld-$name.log"; die "installing $name failed (log: $bld-$name.log)"; }
}

deps_end() {
  local p
  for p in "${packages[@]}"; do echo "$p ${version[$p]}"; done >"$prefix/debian-source-versions.txt"
  echo "$want_stamp" >"$stamp"
  log "done in $(($(date +%s) - deps_start)) s: $prefix"
}

#!/usr/bin/env bash
# Cross-builds Norvex's Windows dependencies as static mingw-w64 libraries from Debian's
# own source packages: GLFW, GLEW, FreeType (no external deps) and Dear ImGui (glfw +
# opengl3 backends, FreeType builder). The result is the find root that
# cmake/mingw-w64-x86_64.cmake uses; that file says how the main project consumes it.
#
# Usage: scripts/build-windows-deps.sh [prefix]      (default: build/windows-deps)
# Needs: Debian 12 or 13, root or sudo, network access to the machine's apt mirror.
#   Installs missing packages through scripts/install-deps.sh and, if no deb-src entry
#   exists, enables source packages by copying the machine's apt source entry.
# Env: JOBS (parallel jobs, default 2), NORVEX_DEPS_WORK (downloads and build trees,
#   default build/windows-deps-work), NORVEX_DEPS_REBUILD=1 (ignore the stamp).
# Cached: returns at once when the prefix's stamp matches the versions and this recipe.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-$repo/build/windows-deps}
work=${NORVEX_DEPS_WORK:-$repo/build/windows-deps-work}
jobs=${JOBS:-2}
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
packages=(glfw3 glew freetype imgui)
# Upstream versions the Windows build is made and checked for, per Debian release (the
# sources come from the machine's own release); Debian revisions may differ.
declare -A accepted=(
  [bookworm]="glfw3=3.3.8 glew=2.2.0 freetype=2.12.1 imgui=1.86"
  [trixie]="glfw3=3.4 glew=2.2.0 freetype=2.13.3 imgui=1.90.1"
)

die() { echo "build-windows-deps: $*" >&2; exit 1; }
log() { echo "build-windows-deps: $*"; }

release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "${accepted[$release]:-}" ] ||
  die "no versions known for Debian ${release:-(unnamed)}; the recipe knows ${!accepted[*]}"
declare -A upstream
for pair in ${accepted[$release]}; do upstream[${pair%%=*}]=${pair#*=}; done

mkdir -p "$prefix" "$work"
prefix=$(cd "$prefix" && pwd)
stamp=$prefix/.norvex-windows-deps.stamp

# Any change to the recipe (this script, the toolchain, our helper CMake files) rebuilds.
recipe=$(cd "$repo" && find scripts/build-windows-deps.sh cmake/mingw-w64-x86_64.cmake \
  cmake/windows-deps -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum)
want_stamp=$(echo "release $release"; for p in "${packages[@]}"; do echo "$p ${upstream[$p]}"; done; echo "recipe ${recipe%% *}")

up_to_date() { [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want_stamp" ]; }
if [ "${NORVEX_DEPS_REBUILD:-0}" != 1 ] && up_to_date; then
  log "up to date in $prefix"
  exit 0
fi

# One build at a time per work tree; a concurrent run may have finished meanwhile.
exec 9>"$work/.lock"
flock 9
if [ "${NORVEX_DEPS_REBUILD:-0}" != 1 ] && up_to_date; then
  log "up to date in $prefix"
  exit 0
fi

if [ -n "$(ls -A "$prefix")" ] && [ ! -f "$stamp" ]; then
  die "$prefix is not empty and was not made by this script"
fi

start=$(date +%s)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

"$repo/scripts/install-deps.sh"

have_deb_src() {
  grep -Eqs '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list ||
    grep -Eqs '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources
}

if ! have_deb_src; then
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
fi

# Source versions of a package in apt's Sources indexes, newest first.
src_versions() {
  { apt-cache showsrc "$1" 2>/dev/null || true; } | awk '/^Version:/ { print $2 }' | sort -Vru
}
if [ -z "$(src_versions "${packages[0]}")" ]; then
  $sudo apt-get update -q
fi
upstream_of() {
  local up=${1#*:}
  up=${up%-*}
  echo "${up%%+*}"
}

dl=$work/download
mkdir -p "$dl"
# apt drops privileges to _apt for downloads; let it write here to avoid its warning.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
  chown _apt "$dl"
fi
: >"$work/download.log"
# The newest revision of the accepted upstream version whose files the mirror has: a
# mirror may list a stable update's source before it carries its files.
declare -A version dir
for p in "${packages[@]}"; do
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

src=$work/src
rm -rf "$src"
mkdir -p "$src"
for p in "${packages[@]}"; do
  v=${version[$p]#*:}
  # apt already checked the files against the signed Sources index.
  dpkg-source --no-check -x "$dl/${p}_$v.dsc" "$src/$p" >/dev/null
  dir[$p]=$src/$p
done

# A stale or partial prefix of ours is wiped; anything else is left alone.
if [ -n "$(ls -A "$prefix")" ]; then
  find "$prefix" -mindepth 1 -delete
fi
echo building >"$stamp"

bld=$work/build
rm -rf "$bld"
common=(-G Ninja -Wno-dev
  -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  -DNORVEX_WINDOWS_DEPS="$prefix"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_INSTALL_LIBDIR=lib
  -DBUILD_SHARED_LIBS=OFF)

build() { # name source-dir target [cmake args...]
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
mkdir -p "$bld"

build glfw "${dir[glfw3]}" all \
  -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF -DGLFW_INSTALL=ON
# Only the static target: the shared one is not installed with BUILD_SHARED_LIBS=OFF.
build glew "${dir[glew]}/build/cmake" glew_s -DBUILD_UTILS=OFF
# Its .pc is written for shared Unix builds: no glu here, static needs the define and GL.
sed -i -e '/^Requires: glu/d' -e 's/^Cflags: .*/& -DGLEW_STATIC/' -e 's/^Libs: .*/& -lopengl32/' \
  "$prefix/lib/pkgconfig/glew.pc"
build freetype "${dir[freetype]}" all \
  -DFT_DISABLE_ZLIB=TRUE -DFT_DISABLE_BZIP2=TRUE -DFT_DISABLE_PNG=TRUE \
  -DFT_DISABLE_HARFBUZZ=TRUE -DFT_DISABLE_BROTLI=TRUE
build imgui "$repo/cmake/windows-deps/imgui" all -DIMGUI_SOURCE_DIR="${dir[imgui]}"

for p in "${packages[@]}"; do echo "$p ${version[$p]}"; done >"$prefix/debian-source-versions.txt"
echo "$want_stamp" >"$stamp"
log "done in $(($(date +%s) - start)) s: $prefix"

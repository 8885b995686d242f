#!/usr/bin/env bash
# Builds the libraries the portable Linux program links statically, from Debian 12's
# own source packages: GLFW (X11 only), GLEW, FreeType (no external deps), Dear ImGui
# (glfw + opengl3 backends, FreeType builder) and libxkbcommon (keysym names only).
# The result is the prefix cmake/portable-linux.cmake finds them in.
#
# Usage: scripts/build-portable-deps.sh [prefix]     (default: build/portable-deps)
# Needs: Debian 12 (its glibc is the newest the portable program may be built against:
#   scripts/build-portable.sh runs this in a Debian 12 chroot elsewhere), root or sudo,
#   the build and portable groups of scripts/install-deps.sh (installed here).
#   Enables source packages like scripts/build-windows-deps.sh.
# Env: JOBS (default 2), NORVEX_DEPS_WORK (default build/portable-deps-work),
#   NORVEX_DEPS_REBUILD=1 (ignore the stamp).
# Cached: returns at once when the prefix's stamp matches the versions and this recipe.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-$repo/build/portable-deps}
work=${NORVEX_DEPS_WORK:-$repo/build/portable-deps-work}
jobs=${JOBS:-2}
packages=(glfw3 glew freetype imgui libxkbcommon)
declare -A accepted=(
  [bookworm]="glfw3=3.3.8 glew=2.2.0 freetype=2.12.1 imgui=1.86 libxkbcommon=1.5.0"
)

die() { echo "build-portable-deps: $*" >&2; exit 1; }
log() { echo "build-portable-deps: $*"; }

# shellcheck source=scripts/lib/debian-sources.sh
. "$repo/scripts/lib/debian-sources.sh"
deps_setup "the portable build is made on Debian 12 (bookworm)"

deps_stamp portable-deps scripts/build-portable-deps.sh scripts/lib/debian-sources.sh \
  cmake/static-deps
deps_begin

bash "$repo/scripts/install-deps.sh" build portable

declare -A version dir
fetch_sources "$work" "$release" "${packages[@]}"
deps_clear_prefix

common=(-G Ninja -Wno-dev
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_PREFIX_PATH="$prefix"
  -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  -DBUILD_SHARED_LIBS=OFF
  # libGL.so.1 is on every desktop; glvnd's libOpenGL.so.0 is not.
  -DOpenGL_GL_PREFERENCE=LEGACY)
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
cmake_dep glfw "${dir[glfw3]}" all \
  -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF -DGLFW_INSTALL=ON \
  -DGLFW_USE_WAYLAND=OFF -DGLFW_BUILD_WAYLAND=OFF -DGLFW_BUILD_X11=ON
cmake_dep glew "${dir[glew]}/build/cmake" glew_s -DBUILD_UTILS=OFF
sed -i -e '/^Requires: glu/d' -e 's/^Cflags: .*/& -DGLEW_STATIC/' "$prefix/lib/pkgconfig/glew.pc"
cmake_dep freetype "${dir[freetype]}" all \
  -DFT_DISABLE_ZLIB=TRUE -DFT_DISABLE_BZIP2=TRUE -DFT_DISABLE_PNG=TRUE \
  -DFT_DISABLE_HARFBUZZ=TRUE -DFT_DISABLE_BROTLI=TRUE
cmake_dep imgui "$repo/cmake/static-deps/imgui" all -DIMGUI_SOURCE_DIR="${dir[imgui]}"

log "building libxkbcommon"
xkb_log=$bld-libxkbcommon.log
meson setup "$bld/libxkbcommon" "${dir[libxkbcommon]}" --prefix "$prefix" --libdir lib \
  --buildtype release -Ddefault_library=static -Db_staticpic=true -Denable-x11=false \
  -Denable-wayland=false -Denable-docs=false -Denable-tools=false \
  -Denable-xkbregistry=false >"$xkb_log" 2>&1 &&
  ninja -C "$bld/libxkbcommon" -j "$jobs" >>"$xkb_log" 2>&1 &&
  meson install -C "$bld/libxkbcommon" --only-changed >>"$xkb_log" 2>&1 ||
  { tail -n 40 "$xkb_log"; die "building libxkbcommon failed (log: $xkb_log)"; }
# Its notices go into the tarball; the others' are in THIRD-PARTY-NOTICES.txt.
install -D -m 644 "${dir[libxkbcommon]}/LICENSE" "$prefix/share/licenses/libxkbcommon/LICENSE"
deps_end

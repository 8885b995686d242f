#!/usr/bin/env bash
# Cross-builds Norvex's Windows dependencies as static mingw-w64 libraries from Debian's
# own source packages: GLFW, GLEW, FreeType (no external deps) and Dear ImGui (glfw,
# opengl3 and opengl2 backends, FreeType builder). The result is the find root that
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

# shellcheck source=scripts/lib/debian-sources.sh
. "$repo/scripts/lib/debian-sources.sh"
deps_setup "no versions known for this release; the recipe knows ${!accepted[*]}"

# Any change to the recipe (this script, the toolchain, our helper CMake files) rebuilds.
deps_stamp windows-deps scripts/build-windows-deps.sh scripts/lib/debian-sources.sh \
  cmake/mingw-w64-x86_64.cmake cmake/static-deps
deps_begin

"$repo/scripts/install-deps.sh"

declare -A version dir
fetch_sources "$work" "$release" "${packages[@]}"
deps_clear_prefix

common=(-G Ninja -Wno-dev
  -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  -DNORVEX_WINDOWS_DEPS="$prefix"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_INSTALL_LIBDIR=lib
  -DBUILD_SHARED_LIBS=OFF)
cmake_dep glfw "${dir[glfw3]}" all \
  -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF -DGLFW_INSTALL=ON
# Only the static target: the shared one is not installed with BUILD_SHARED_LIBS=OFF.
cmake_dep glew "${dir[glew]}/build/cmake" glew_s -DBUILD_UTILS=OFF
# Its .pc is written for shared Unix builds: no glu here, static needs the define and GL.
sed -i -e '/^Requires: glu/d' -e 's/^Cflags: .*/& -DGLEW_STATIC/' -e 's/^Libs: .*/& -lopengl32/' \
  "$prefix/lib/pkgconfig/glew.pc"
cmake_dep freetype "${dir[freetype]}" all \
  -DFT_DISABLE_ZLIB=TRUE -DFT_DISABLE_BZIP2=TRUE -DFT_DISABLE_PNG=TRUE \
  -DFT_DISABLE_HARFBUZZ=TRUE -DFT_DISABLE_BROTLI=TRUE
cmake_dep imgui "$repo/cmake/static-deps/imgui" all -DIMGUI_SOURCE_DIR="${dir[imgui]}"
deps_end

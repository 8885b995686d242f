#!/usr/bin/env bash
# Cross-builds norvex.exe for 64-bit Windows into build/mingw, with the test
# programs the Wine tests run, and packs build/mingw/norvex-windows.zip: the
# stripped norvex.exe, the readme, LICENSE and the third-party notices, as text
# with Windows line ends.
# Installs the build and windows groups of scripts/install-deps.sh; builds the
# Windows dependencies (cached; the first time this enables Debian's source
# packages, see scripts/build-windows-deps.sh) and the native build-time
# generators first.
set -euo pipefail
cd "$(dirname "$0")/.."

# build-windows-deps.sh installs packages too: the same groups, not the tests'.
export NORVEX_DEPS_GROUPS="build windows"
bash scripts/install-deps.sh
bash scripts/build-windows-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target embed_file generate_click_sound generate_icons
cmake --preset mingw >/dev/null
cmake --build --preset mingw

cache_value() { sed -n "s/^$1:[A-Z]*=//p" build/mingw/CMakeCache.txt; }
version=$(cache_value CMAKE_PROJECT_VERSION)
strip=$(cache_value CMAKE_STRIP)
windows_text() { sed -e 's/\r$//' -e 's/$/\r/'; }

staging=build/mingw/zip
rm -rf "$staging" build/mingw/norvex-windows.zip
mkdir -p "$staging"
"$strip" -o "$staging/norvex.exe" build/mingw/app/norvex.exe
sed "s/@PROJECT_VERSION@/$version/g" packaging/README-windows.txt | windows_text >"$staging/README.txt"
windows_text <LICENSE >"$staging/LICENSE.txt"
windows_text <THIRD-PARTY-NOTICES.txt >"$staging/THIRD-PARTY-NOTICES.txt"
(cd "$staging" && zip -q -9 -X ../norvex-windows.zip norvex.exe README.txt LICENSE.txt \
  THIRD-PARTY-NOTICES.txt)
echo "build/mingw/norvex-windows.zip"

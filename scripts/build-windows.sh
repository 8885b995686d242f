#!/usr/bin/env bash
# Cross-builds norvex.exe for 64-bit Windows into build/mingw, with the test
# programs the Wine tests run, and packs build/mingw/norvex-windows.zip: the
# stripped norvex.exe, the readme, LICENSE and the third-party notices, as text
# with Windows line ends; and build/mingw/norvex-windows.msi, the same files
# installed for one user (packaging/windows/norvex.wxs). With a certificate
# named (NORVEX_SIGN_CERT, NORVEX_SIGN_KEY; see scripts/lib/windows-release.sh)
# norvex.exe is signed before it is packed, and the MSI once made.
# Installs the build and windows groups of scripts/install-deps.sh; builds the
# Windows dependencies (cached; the first time this enables Debian's source
# packages, see scripts/build-windows-deps.sh) and the native build-time
# generators first.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/windows-release.sh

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
rm -rf "$staging" build/mingw/norvex-windows.zip build/mingw/norvex-windows.msi
mkdir -p "$staging"
"$strip" -o "$staging/norvex.exe" build/mingw/app/norvex.exe
sign_windows_file "$staging/norvex.exe"
sed "s/@PROJECT_VERSION@/$version/g" packaging/README-windows.txt | windows_text >"$staging/README.txt"
windows_text <LICENSE >"$staging/LICENSE.txt"
windows_text <THIRD-PARTY-NOTICES.txt >"$staging/THIRD-PARTY-NOTICES.txt"
(cd "$staging" && zip -q -9 -X ../norvex-windows.zip norvex.exe README.txt LICENSE.txt \
  THIRD-PARTY-NOTICES.txt)
build_msi "$staging" build/mingw/resources/icons/norvex.ico "$version" build/mingw/norvex-windows.msi
sign_windows_file build/mingw/norvex-windows.msi
echo "build/mingw/norvex-windows.zip"
echo "build/mingw/norvex-windows.msi"

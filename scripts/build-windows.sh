#!/usr/bin/env bash
# Cross-builds norvex.exe for 64-bit Windows into build/mingw, with the test
# programs the Wine tests run, and packs build/mingw/norvex-windows.zip.
# Needs the packages of scripts/install-deps.sh; builds the Windows
# dependencies (cached) and the native build-time generators first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-windows-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target embed_file generate_click_sound generate_icons
cmake --preset mingw >/dev/null
cmake --build --preset mingw

staging=build/mingw/zip
rm -rf "$staging" build/mingw/norvex-windows.zip
mkdir -p "$staging"
cp build/mingw/app/norvex.exe "$staging/"
cp packaging/README-windows.txt "$staging/README.txt"
(cd "$staging" && zip -q -9 ../norvex-windows.zip norvex.exe README.txt)
echo "build/mingw/norvex-windows.zip"

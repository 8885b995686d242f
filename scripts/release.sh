#!/usr/bin/env bash
# Makes every artefact of this version into one folder, build/release/<version>/:
#   norvex-<version>-windows-x86_64.zip      scripts/build-windows.sh
#   norvex-<version>-debian<N>_amd64.deb     the package for the Debian release this runs on
#   norvex-<version>-linux-x86_64.tar.gz     scripts/build-portable.sh
#   SHA256SUMS                               check with: sha256sum -c SHA256SUMS
# Runs on Debian 12 or 13 (the .deb is that release's; run it on each for both) and
# installs what the three builds need, as they do.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-windows.sh
bash scripts/install-deps.sh build
cmake --preset default >/dev/null
cmake --build --preset default --target norvex norvex_icons norvex_package_docs
rm -rf build/default/package
cpack --config build/default/CPackConfig.cmake -B build/default/package >/dev/null
bash scripts/build-portable.sh

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' build/default/CMakeCache.txt)
debian=$(. /etc/os-release && echo "$VERSION_ID")
out=build/release/$version
rm -rf "$out"
mkdir -p "$out"
cp build/mingw/norvex-windows.zip "$out/norvex-$version-windows-x86_64.zip"
cp build/default/package/norvex_"$version"_amd64.deb "$out/norvex-$version-debian${debian}_amd64.deb"
cp build/portable/norvex-"$version"-linux-x86_64.tar.gz "$out/"
(cd "$out" && sha256sum -- *.zip *.deb *.tar.gz >SHA256SUMS)
echo "$out:"
cat "$out/SHA256SUMS"

#!/usr/bin/env bash
# Makes every artefact of this version into one folder, build/release/<version>/:
#   norvex-<version>-windows-x86_64.zip      scripts/build-windows.sh
#   norvex-<version>-windows-x86_64.msi      the same, installed for one user
#   norvex-<version>-debian<N>_amd64.deb     the package for the Debian release this runs on
#   norvex-<version>-linux-x86_64.tar.gz     scripts/build-portable.sh
#   SHA256SUMS                               check with: sha256sum -c SHA256SUMS
#   winget/, scoop/                          with --url: the manifests to submit
# Runs on Debian 12 or 13 (the .deb is that release's; run it on each for both) and
# installs what the three builds need, as they do.
# Usage: scripts/release.sh [--cert FILE --key FILE [--key-password P] [--timestamp URL]]
#                           [--url BASE [--homepage URL]]
#   --cert, --key   sign norvex.exe (before it is packed) and the MSI with this
#                   certificate and key (PEM or DER), also given as NORVEX_SIGN_CERT and
#                   NORVEX_SIGN_KEY; without them both are unsigned, and it says so
#   --timestamp     the time-stamp server for the signatures (NORVEX_SIGN_TIMESTAMP)
#   --url           where the files will be published: writes the winget manifest set
#                   (the MSI) and the Scoop manifest (the zip) with their hashes
#   --homepage      the page the manifests name (default: the --url)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/windows-release.sh

die() { echo "release: $*" >&2; exit 2; }
base="" homepage=""
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || die "$1 needs a value"
  case "$1" in
    --cert) export NORVEX_SIGN_CERT=$2 ;;
    --key) export NORVEX_SIGN_KEY=$2 ;;
    --key-password) export NORVEX_SIGN_KEY_PASSWORD=$2 ;;
    --timestamp) export NORVEX_SIGN_TIMESTAMP=$2 ;;
    --url) base=${2%/} ;;
    --homepage) homepage=$2 ;;
    *) die "unknown option $1" ;;
  esac
  shift 2
done
if [ -n "${NORVEX_SIGN_CERT:-}" ] || [ -n "${NORVEX_SIGN_KEY:-}" ]; then
  [ -f "${NORVEX_SIGN_CERT:-}" ] || die "no certificate file: ${NORVEX_SIGN_CERT:-}"
  [ -f "${NORVEX_SIGN_KEY:-}" ] || die "no key file: ${NORVEX_SIGN_KEY:-}"
fi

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
cp build/mingw/norvex-windows.msi "$out/norvex-$version-windows-x86_64.msi"
cp build/default/package/norvex_"$version"_amd64.deb "$out/norvex-$version-debian${debian}_amd64.deb"
cp build/portable/norvex-"$version"-linux-x86_64.tar.gz "$out/"
(cd "$out" && sha256sum -- *.zip *.msi *.deb *.tar.gz >SHA256SUMS)
if [ -n "$base" ]; then
  write_store_manifests "$out" "$base" "${homepage:-$base}" "$version" \
    "$out/norvex-$version-windows-x86_64.msi" "$out/norvex-$version-windows-x86_64.zip"
fi
echo "$out:"
cat "$out/SHA256SUMS"

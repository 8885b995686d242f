#!/usr/bin/env bash
# Builds the portable Linux program and packs it:
#   build/portable/norvex-<version>-linux-x86_64.tar.gz
# holding bin/norvex, its manual page, menu entry, icons and notices, install.sh and
# README.txt. GLFW (X11 only), GLEW, Dear ImGui, FreeType and libxkbcommon come from
# Debian 12's source packages (scripts/build-portable-deps.sh) and are linked in, with
# libstdc++ and libgcc; the font is compiled in. The build checks that the program
# imports nothing newer than glibc 2.34 and no library but libc's, X11's, libGL
# (scripts/check-portable-imports.sh).
# It is made on Debian 12, whose glibc is old enough; on Debian 13 this script builds
# in a Debian 12 chroot (scripts/debian-chroot.sh) and copies the tarball out.
# Installs the build and portable groups of scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [ "$release" != bookworm ]; then
  echo "build-portable: Debian 12 builds it; building in a Debian 12 chroot"
  bash scripts/debian-chroot.sh bookworm bash scripts/build-portable.sh
  mkdir -p build/portable
  rm -f build/portable/norvex-*-linux-x86_64.tar.gz
  cp build/chroot/bookworm/norvex/build/portable/norvex-*-linux-x86_64.tar.gz build/portable/
  ls build/portable/norvex-*-linux-x86_64.tar.gz
  exit 0
fi

bash scripts/install-deps.sh build portable
bash scripts/build-portable-deps.sh
cmake --preset portable >/dev/null
cmake --build --preset portable --target norvex norvex_icons norvex_package_docs

cache_value() { sed -n "s/^$1:[A-Z]*=//p" build/portable/CMakeCache.txt; }
version=$(cache_value CMAKE_PROJECT_VERSION)
name=norvex-$version-linux-x86_64
staging=build/portable/tarball
rm -rf "$staging" build/portable/norvex-*-linux-x86_64.tar.gz
cmake --install build/portable --prefix "$PWD/$staging/$name" --strip >/dev/null
install -m 755 packaging/portable/install.sh "$staging/$name/install.sh"
# libxkbcommon's notices, as its source package has them (item 7 of the notices).
{
  printf '\n\n7. libxkbcommon %s (portable Linux only)\n%s\n\n' \
    "$(sed -n 's/^libxkbcommon //p' build/portable-deps/debian-source-versions.txt)" \
    "------------------------------------------------"
  cat build/portable-deps/share/licenses/libxkbcommon/LICENSE
} >>"$staging/$name/share/doc/norvex/THIRD-PARTY-NOTICES.txt"
sed "s/@PROJECT_VERSION@/$version/g" packaging/portable/README.txt >"$staging/$name/README.txt"
# The same bytes from the same tree: fixed owners, order and times.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
tar -C "$staging" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
  -cf - "$name" | gzip -9n >"build/portable/$name.tar.gz"
echo "build/portable/$name.tar.gz"

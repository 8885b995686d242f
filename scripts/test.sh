#!/usr/bin/env bash
# Builds every configuration and runs every test: the Windows cross build
# (norvex.exe and the programs the Wine tests run), the normal build with all
# layers (engine, x11, gui, wine; run in a minimal chroot of this machine's Debian
# release on this tree) and a short round of tests/wine/insert_stress.sh,
# then the engine under AddressSanitizer+UBSan and under ThreadSanitizer, builds the
# benchmarks (bench and mingw-bench presets, not run), tests the portable Linux tarball in minimal Debian 12 and 13 chroots
# (scripts/portable-tests.sh), then all but the sanitizers again on the other Debian
# release (12 or 13) in a chroot (scripts/debian-chroot.sh, as root: sudo). A layer
# without tests fails.
# Needs the packages of scripts/install-deps.sh. Tests start their own X
# servers, window managers and sound servers and stop them.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")

build_preset() {
  local preset=$1
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
}
run_preset() {
  build_preset "$1"
  echo "=== $1: test"
  ctest --preset "$1" -j"$jobs"
}

# Before the default tests: the wine layer runs what this builds.
echo "=== mingw: cross-build for Windows"
bash scripts/build-windows.sh
build_preset default
# Its tests run in a minimal chroot of this machine's own release, on this tree
# (scripts/debian-chroot.sh --host-tree): only what install-deps.sh installs is there, so a
# test that needs a package the script misses fails, whatever this machine has.
echo "=== default: test in a minimal ${release:-(unnamed)}"
start=$(date +%s)
bash scripts/debian-chroot.sh --host-tree "$release" bash -c \
  'bash scripts/install-deps.sh build test windows && ctest --preset default -j"$(nproc)"'
echo "=== default: tested in $(($(date +%s) - start)) s"
# A short round of the Windows program's start under Wine, Insert pressed once each time:
# a lost first Insert or a hang at start-up fails it.
echo "=== wine: Insert stress, 5 rounds"
bash tests/wine/insert_stress.sh build/mingw 5 build/insert-stress
# A layer that runs no test has lost its tests without a failure to show it.
for layer in engine unit x11 gui wayland wine setup portable; do
  count=$(ctest --test-dir build/default -N -L "^$layer\$" | sed -n 's/^Total Tests: //p')
  [ "${count:-0}" -gt 0 ] || { echo "test.sh: the $layer layer has no tests" >&2; exit 1; }
done
run_preset asan
run_preset tsan

# The benchmarks are not run here, but they must keep building.
echo "=== bench and mingw-bench: build only"
cmake --preset bench -DNORVEX_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j"$jobs"
cmake --preset mingw-bench >/dev/null
cmake --build --preset mingw-bench -j"$jobs"

# The portable tarball on desktops that have none of its libraries.
echo "=== portable: the Linux tarball in minimal Debian 12 and 13 chroots"
start=$(date +%s)
bash scripts/portable-tests.sh
echo "=== portable: done in $(($(date +%s) - start)) s"

# The other supported Debian release, in a chroot (scripts/debian-chroot.sh): its own
# packages, build, layers and Windows cross build. Debian 12's package also has to
# install and run on Debian 13, so it goes in there too.
case "$release" in
  bookworm)
    echo "=== package: the .deb of this build"
    rm -rf build/default/package
    cpack --config build/default/CPackConfig.cmake -B build/default/package >/dev/null
    host_deb=(--host-deb "$(ls build/default/package/norvex_*.deb)")
    other=trixie
    ;;
  trixie) host_deb=() other=bookworm ;;
  *) echo "test.sh: Debian ${release:-(unnamed)} is neither 12 nor 13" >&2; exit 1 ;;
esac
echo "=== $other: chroot"
start=$(date +%s)
bash scripts/debian-chroot.sh "${host_deb[@]}" "$other"
echo "=== $other: done in $(($(date +%s) - start)) s"
echo "=== all tests passed"

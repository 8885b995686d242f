#!/usr/bin/env bash
# Builds every configuration and runs every test: the Windows cross build
# (norvex.exe and the programs the Wine tests run), the normal build with all
# layers (engine, x11, gui, wine), then the engine under AddressSanitizer+UBSan
# and under ThreadSanitizer.
# Needs the packages of scripts/install-deps.sh. Tests start their own X
# servers, window managers and sound servers and stop them.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

run_preset() {
  local preset=$1
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  echo "=== $preset: test"
  ctest --preset "$preset" -j"$jobs"
}

# Before the default tests: the wine layer runs what this builds.
echo "=== mingw: cross-build for Windows"
bash scripts/build-windows.sh
run_preset default
run_preset asan
run_preset tsan
echo "=== all tests passed"

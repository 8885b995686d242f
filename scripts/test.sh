#!/usr/bin/env bash
# Builds every configuration and runs every test: the normal build with all
# layers (engine, x11, gui, wine where present), then the engine under
# AddressSanitizer+UBSan and under ThreadSanitizer.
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

run_preset default
run_preset asan
run_preset tsan
echo "=== all tests passed"

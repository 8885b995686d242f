#!/usr/bin/env bash
# The tests of one more Debian release, run as root inside the chroot that
# scripts/debian-chroot.sh makes (scripts/test.sh runs it for Debian 13):
#   - installs the build, test and windows groups of scripts/install-deps.sh,
#   - cross-builds the Windows program (scripts/build-windows.sh) from this release's
#     source packages,
#   - builds the default preset and runs its engine, unit, x11, gui, wayland, wine and
#     setup layers (the package test runs this release's lintian on this release's .deb;
#     the Wine layer runs this release's Wine on this release's cross build),
#   - when /norvex-host holds the .deb built on the machine outside (another release),
#     installs it with apt, checks it starts, runs the wayland layer against it and
#     removes it again.
# Every step runs even when one before it failed; the end says which failed and how
# long each took.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
release=$(. /etc/os-release && echo "$PRETTY_NAME")

failed=()
times=()
step() { # name command...
  local name=$1 start status
  shift
  echo "=== $release: $name"
  start=$(date +%s)
  "$@"
  status=$?
  times+=("$name $(($(date +%s) - start)) s")
  if [ "$status" -ne 0 ]; then
    failed+=("$name")
    echo "=== $release: $name FAILED ($status)"
  fi
  return 0
}

install_deps() { bash scripts/install-deps.sh build test windows; }
build_default() {
  cmake --preset default >/dev/null && cmake --build --preset default -j"$jobs"
}
test_default() {
  ctest --preset default -j"$jobs" --no-tests=error -L '^(engine|unit|x11|gui|wayland|wine|setup)$' ||
    return 1
  # A layer that runs no test has lost its tests without a failure to show it.
  local layer count
  for layer in engine unit x11 gui wayland wine setup; do
    count=$(ctest --test-dir build/default -N -L "^$layer\$" | sed -n 's/^Total Tests: //p')
    [ "${count:-0}" -gt 0 ] || { echo "the $layer layer has no tests"; return 1; }
  done
}
build_windows() { bash scripts/build-windows.sh; }

host_package() {
  local deb
  deb=$(find /norvex-host -name '*.deb' | head -n 1)
  echo "installing $(basename "$deb"), built outside"
  DEBIAN_FRONTEND=noninteractive apt-get install -q -y --no-install-recommends --no-remove "$deb" ||
    return 1
  local status=0
  /usr/bin/norvex --version || status=1
  if [ "$status" -eq 0 ]; then
    # --no-tests=error: a wayland layer without tests would prove nothing of the package.
    # One session at a time: two Westons with software rendering on a 2-core
    # machine starve each other, and Weston 14 then left a mapped window
    # unplaced and undrawn (three times in five runs, only here).
    NORVEX_PROGRAM_UNDER_TEST=/usr/bin/norvex \
      ctest --test-dir build/default -j1 --output-on-failure --no-tests=error \
      -L '^wayland$' || status=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get purge -q -y norvex || status=1
  return "$status"
}

step "install packages" install_deps
# Before the tests: the Wine layer runs what this builds.
step "Windows cross build" build_windows
step "build" build_default
step "tests" test_default
if [ -d /norvex-host ]; then
  step "package built outside" host_package
fi

echo "=== $release: times: $(IFS=,; echo "${times[*]}" | sed 's/,/, /g')"
if [ ${#failed[@]} -gt 0 ]; then
  echo "=== $release: FAILED: ${failed[*]}"
  exit 1
fi
echo "=== $release: all passed"

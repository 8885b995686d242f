#!/usr/bin/env bash
# The Windows build's idle cost under Wine: builds norvex.exe (scripts/build-windows.sh)
# and the measuring program (bench preset), then prints every thread's wake-ups and the
# CPU of norvex.exe and wineserver before Insert, with the clicker off (panel in the
# tray), on with the game behind, and on with the game in front.
#   bash bench/wine-idle.sh [--seconds S] [--repeat N] [--program NORVEX.EXE]
# The measuring program starts its own Xvfb, openbox and Wine prefix (in
# build/wine-idle) and stops them. Needs the packages of scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-windows.sh >&2
cmake --preset bench -DNORVEX_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j2 --target norvex_wine_idle >&2
{
  echo "date: $(date)"
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(free -m | awk '/^Mem:/ {print $2}') MiB memory"
  echo "wine: $(wine --version)"
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  ./build/bench/bench/norvex_wine_idle --work build/wine-idle "$@"
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
} 2>&1 | tee build/bench/wine-idle-report.txt

#!/usr/bin/env bash
# How long the panel takes to show after the first Insert, on the Linux
# program and on the Windows build under Wine: builds both (scripts/build-windows.sh,
# the bench preset), then prints the median, least and most of each.
#   bash bench/insert-to-panel.sh [--repeat N] [--only x11|wine] [--program NORVEX]
#                                 [--windows-program NORVEX.EXE]
# The measuring program starts its own Xvfb, openbox and Wine prefix (in
# build/insert-to-panel) and stops them. Needs the packages of scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-windows.sh >&2
cmake --preset bench -DNORVEX_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j2 --target norvex norvex_insert_to_panel >&2
{
  echo "date: $(date)"
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(free -m | awk '/^Mem:/ {print $2}') MiB memory"
  echo "wine: $(wine --version)"
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  ./build/bench/bench/norvex_insert_to_panel --work build/insert-to-panel "$@"
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
} 2>&1 | tee build/bench/insert-to-panel-report.txt

#!/usr/bin/env bash
# The benchmarks in one command: builds the bench preset (release, with the
# click-wait trace), starts a private desktop with scripts/test-desktop.sh
# (Xvfb on a free display, openbox, trayer), runs every figure several times
# and prints the table. Everything it starts is stopped by PID at the end.
#   bash bench/run.sh [--repeat N] [--idle-seconds S] [--clicks N] [--windows N] [--passes N]
# Needs the packages of scripts/install-deps.sh. The output is also kept in
# build/bench/bench-report.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "=== building the bench preset" >&2
cmake --preset bench -DNORVEX_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j2 --target norvex_bench >&2

dir=$(mktemp -d "${TMPDIR:-/tmp}/norvex-bench.XXXXXX")
desktop=""
stop_all() {
  trap - EXIT INT TERM HUP
  if [ -n "$desktop" ]; then
    kill -TERM "$desktop" 2>/dev/null || true
    wait "$desktop" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap stop_all EXIT
trap 'exit 130' INT TERM HUP

# The tests' private desktop, with the tray that the idle figure hides the panel in.
screen=1280x1024
bash scripts/test-desktop.sh --tray --screen "$screen" --logs "$dir/desktop" \
  >"$dir/desktop.env" 2>"$dir/desktop.err" &
desktop=$!
until grep -qx READY "$dir/desktop.env"; do
  kill -0 "$desktop" 2>/dev/null || { echo "the desktop did not start: $(cat "$dir/desktop.err")" >&2; exit 1; }
  sleep 0.1
done
DISPLAY=$(sed -n 's/^DISPLAY=//p' "$dir/desktop.env")
export DISPLAY
xserver=$(sed -n 's/^X_SERVER_PID=//p' "$dir/desktop.env")

machine() {
  echo "date: $(date)"
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(free -m | awk '/^Mem:/ {print $2}') MiB memory"
  echo "kernel: $(uname -r); X server: Xvfb ${screen}x24 on $DISPLAY, openbox, trayer"
}

{
  machine
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  NORVEX_BENCH_XSERVER_PID=$xserver ./build/bench/bench/norvex_bench all --work "$dir" "$@"
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee build/bench/bench-report.txt

#!/usr/bin/env bash
# The benchmarks in one command: builds the bench preset (release, with the
# click-wait trace), starts a private desktop (Xvfb on a free display,
# openbox, trayer), runs every figure several times and prints the table.
# Everything it starts is stopped by PID at the end.
#   bash bench/run.sh [--repeat N] [--idle-seconds S] [--clicks N] [--windows N] [--passes N]
# Needs the packages of scripts/install-deps.sh. The output is also kept in
# build/bench/bench-report.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "=== building the bench preset" >&2
cmake --preset bench -DNORVEX_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j2 --target norvex_bench >&2

dir=$(mktemp -d "${TMPDIR:-/tmp}/norvex-bench.XXXXXX")
pids=()
stop_all() {
  trap - EXIT INT TERM HUP
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$dir"
}
trap stop_all EXIT
trap 'exit 130' INT TERM HUP

wait_for() {
  local tries=200
  until "$@" >/dev/null 2>&1; do
    ((--tries > 0)) || return 1
    sleep 0.05
  done
}

# Xvfb picks a free display and writes its number once it accepts clients.
mkfifo "$dir/displayfd"
setpriv --pdeathsig TERM Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
  3>"$dir/displayfd" </dev/null >"$dir/xvfb.log" 2>&1 &
pids+=($!)
xserver=$!
read -r -t 30 number <"$dir/displayfd" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"

HOME="$dir" XDG_CONFIG_HOME="$dir" XDG_CACHE_HOME="$dir" \
  setpriv --pdeathsig TERM openbox --sm-disable </dev/null >"$dir/openbox.log" 2>&1 &
pids+=($!)
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; }
wait_for wm_ready || { echo "openbox did not start" >&2; exit 1; }
# openbox announces itself a moment before it manages windows: wait until a
# probe window shows in its client list.
managed() { xprop -root _NET_CLIENT_LIST | grep -q "window id # 0x"; }
unmanaged() { ! managed; }
for attempt in 1 2 3 4 5; do
  xlogo -geometry 16x16+0+0 </dev/null >/dev/null 2>&1 &
  probe=$!
  ok=0
  wait_for managed && ok=1
  kill "$probe" 2>/dev/null || true
  wait "$probe" 2>/dev/null || true
  ((ok)) && break
done
((ok)) || { echo "openbox does not manage windows" >&2; exit 1; }
wait_for unmanaged || { echo "openbox kept the probe window" >&2; exit 1; }

setpriv --pdeathsig TERM trayer --edge top --align right --widthtype pixel --width 100 \
  --height 24 </dev/null >"$dir/trayer.log" 2>&1 &
pids+=($!)

machine() {
  echo "date: $(date)"
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(free -m | awk '/^Mem:/ {print $2}') MiB memory"
  echo "kernel: $(uname -r); X server: Xvfb 1280x1024x24 on $DISPLAY, openbox, trayer"
}

{
  machine
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  NORVEX_BENCH_XSERVER_PID=$xserver ./build/bench/bench/norvex_bench all --work "$dir" "$@"
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee build/bench/bench-report.txt

#!/usr/bin/env bash
# The benchmarks in one command: builds the bench preset (release, with the
# click-wait trace), starts a private desktop with scripts/test-desktop.sh
# (Xvfb on a free display, openbox, trayer), runs every figure several times
# and prints the table, every figure beside its goal. Everything it starts is
# stopped by PID at the end.
#   bash bench/run.sh [--label NAME] [--plot-before NAME] [--plot-only]
#                     [--repeat N] [--only rhythm,wine,delivery,idle,lookup,memory,panel]
#                     [--idle-seconds S] [--panel-seconds S] [--clicks N] [--windows N] [--passes N]
# The report goes to bench/data/NAME-report.txt (NAME: "latest" unless given)
# and build/bench/bench-report.txt; every gap and hold of the first rhythm run
# to bench/data/NAME.dat. From those points gnuplot draws
# bench/rhythm-error.png: the --plot-before set (default "before") beside this
# run's, or this run's alone when there is no such set. --plot-only draws the
# plot from the kept data without measuring.
# The wine figure also cross-builds the Windows rhythm program (the mingw-bench
# preset, on the Windows dependencies of scripts/build-windows-deps.sh) and runs
# it in a fresh Wine prefix of its own.
# Needs the packages of scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

label=latest
before=before
plot_only=0
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --label) label=$2; shift 2 ;;
    --plot-before) before=$2; shift 2 ;;
    --plot-only) plot_only=1; shift ;;
    *) args+=("$1"); shift ;;
  esac
done
mkdir -p bench/data
data=bench/data/$label.dat

# Error of every delivered gap and hold against the wait asked for, one panel
# per data set, the earlier set on the left.
plot_rhythm() {
  local sets=() names=()
  if [ "$before" != "$label" ] && [ -s "bench/data/$before.dat" ]; then
    sets+=("bench/data/$before.dat"); names+=("$before")
  fi
  if [ -s "$data" ] && grep -qv '^#' "$data"; then
    sets+=("$data"); names+=("$label")
  fi
  if [ ${#sets[@]} -eq 0 ]; then
    echo "no rhythm data to plot" >&2
    return 0
  fi
  command -v gnuplot >/dev/null || { echo "gnuplot is missing: no plot" >&2; return 0; }
  local low=-0.5 high=2.0 script i
  script="set terminal pngcairo size $((620 * ${#sets[@]})),480 font 'sans,10'
set output 'bench/rhythm-error.png'
set multiplot layout 1,${#sets[@]}
set xlabel 'requested wait (ms)'
set ylabel 'delivered - requested (ms)'
set yrange [$low:$high]
set grid
set key top right
set style line 1 lc rgb '#1f77b4' pt 7 ps 0.35
set style line 2 lc rgb '#e6550d' pt 7 ps 0.35"
  for i in "${!sets[@]}"; do
    # What the fixed y range leaves out, so that no point goes unaccounted for.
    local counts
    counts=$(awk -v lo="$low" -v hi="$high" '!/^#/ {n++; if ($2 < lo || $2 > hi) out++}
      END {printf "%d points, %d beyond the y range", n, out}' "${sets[$i]}")
    script+="
set title '${names[$i]}: Up Scale Factor 0 and 15, one run ($counts)'
plot '${sets[$i]}' using 1:(strcol(3) eq 'gap' ? \$2 : 1/0) ls 1 title 'gap (button up)', \\
     '' using 1:(strcol(3) eq 'hold' ? \$2 : 1/0) ls 2 title 'hold (button down)', \\
     0.15 dt 2 lc rgb '#555555' title '+-0.15 ms', -0.15 dt 2 lc rgb '#555555' notitle"
  done
  script+="
unset multiplot"
  gnuplot <<<"$script"
  echo "plot: bench/rhythm-error.png from ${names[*]}" >&2
}

if [ "$plot_only" = 1 ]; then
  plot_rhythm
  exit 0
fi

# The figures asked for: every one unless --only names some.
wants() {
  local i
  for ((i = 0; i < ${#args[@]}; i++)); do
    if [ "${args[$i]}" = --only ]; then
      [[ ",${args[$((i + 1))]:-}," == *",$1,"* ]]
      return
    fi
  done
  return 0
}

echo "=== building the bench preset" >&2
cmake --preset bench -DNORVEX_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j2 --target norvex_bench >&2
if wants wine; then
  echo "=== cross-building the Windows rhythm program (mingw-bench preset)" >&2
  bash scripts/build-windows-deps.sh >&2
  cmake --build build/bench -j2 --target embed_file generate_click_sound generate_icons >&2
  cmake --preset mingw-bench >/dev/null
  cmake --build --preset mingw-bench -j2 --target wine_rhythm wine_target >&2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/norvex-bench.XXXXXX")
desktop=""
stop_all() {
  trap - EXIT INT TERM HUP
  [ -d "$dir/wine-prefix" ] && bash tests/wine/make_prefix.sh --stop "$dir/wine-prefix" || true
  if [ -n "$desktop" ]; then
    kill -TERM "$desktop" 2>/dev/null || true
    wait "$desktop" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap stop_all EXIT
trap 'exit 130' INT TERM HUP

# The tests' private desktop, with the trays that the idle figure hides the panel in: trayer,
# and on its session bus a StatusNotifierItem tray that the benchmark stands in for.
screen=1280x1024
bash scripts/test-desktop.sh --tray --bus --screen "$screen" --logs "$dir/desktop" \
  >"$dir/desktop.env" 2>"$dir/desktop.err" &
desktop=$!
until grep -qx READY "$dir/desktop.env"; do
  kill -0 "$desktop" 2>/dev/null || { echo "the desktop did not start: $(cat "$dir/desktop.err")" >&2; exit 1; }
  sleep 0.1
done
DISPLAY=$(sed -n 's/^DISPLAY=//p' "$dir/desktop.env")
export DISPLAY
xserver=$(sed -n 's/^X_SERVER_PID=//p' "$dir/desktop.env")
DBUS_SESSION_BUS_ADDRESS=$(sed -n 's/^DBUS_SESSION_BUS_ADDRESS=//p' "$dir/desktop.env")
export DBUS_SESSION_BUS_ADDRESS
if wants wine; then
  bash tests/wine/make_prefix.sh "$dir/wine-prefix" >"$dir/wine-prefix.log" 2>&1 ||
    { echo "no Wine prefix: $(tail -5 "$dir/wine-prefix.log")" >&2; exit 1; }
  export WINEPREFIX=$dir/wine-prefix WINEDEBUG=-all
fi

machine() {
  echo "date: $(date)"
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(free -m | awk '/^Mem:/ {print $2}') MiB memory"
  echo "kernel: $(uname -r); X server: Xvfb ${screen}x24 on $DISPLAY, openbox, trayer, a session bus"
}

{
  machine
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  NORVEX_BENCH_XSERVER_PID=$xserver ./build/bench/bench/norvex_bench all --work "$dir" \
    --rhythm-data "$dir/rhythm.dat" "${args[@]}"
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
} 2>&1 | tee build/bench/bench-report.txt
cp build/bench/bench-report.txt "bench/data/$label-report.txt"
if [ -s "$dir/rhythm.dat" ] && grep -qv '^#' "$dir/rhythm.dat"; then
  cp "$dir/rhythm.dat" "$data"
fi
# Without a rhythm run there is nothing new to draw.
if wants rhythm; then plot_rhythm; fi

#!/usr/bin/env bash
# Starts a private desktop for trying Norvex or testing it: Xvfb on a free
# display, openbox as window manager, with --tray trayer as the system tray
# (top right) and with --sound a sound server that has only a null sink and
# listens on a private socket: a pulseaudio daemon, or where only PipeWire is
# installed a PipeWire instance of its own with its PulseAudio service. The
# user's own sound server is never touched. With --bus a D-Bus session bus of
# its own (dbus-daemon), where the tests stand in for a StatusNotifierItem
# tray; the user's bus is never touched either.
#
# Prints the environment to use (DISPLAY=..., PULSE_SERVER=...,
# DBUS_SESSION_BUS_ADDRESS=...), what it
# started (X_SERVER_PID=..., WINDOW_MANAGER_PID=..., SESSION_BUS_PID=...,
# TRAY_GEOMETRY=<w>x<h>+<x>+<y>)
# and then READY,
# stays in the foreground, and on SIGTERM, SIGINT or the end of Xvfb stops
# everything it started, by PID. What it started also ends if it is killed.
#
# With --wayland it is a Wayland session instead: Weston, in the Xvfb through
# its X11 backend and in place of openbox, with Xwayland for X programs. It
# prints the session's environment (DISPLAY is Xwayland's, WAYLAND_DISPLAY,
# XDG_RUNTIME_DIR, XDG_SESSION_TYPE) and HOST_DISPLAY, the Xvfb: keys and the
# pointer made there (xdotool) reach Weston's seat, and from it Xwayland's
# windows; its screen is Weston's output, at the same coordinates as
# Xwayland's.
#
# The tests and the benchmarks start their desktops through this script.
#
# Needs: xvfb, openbox, x11-utils, x11-apps, xdotool, util-linux; with --tray
# trayer; with --sound pulseaudio-utils and pulseaudio (or pipewire,
# pipewire-pulse, wireplumber and dbus-daemon); with --dpi x11-xserver-utils;
# with --wayland weston and xwayland; with --bus dbus-daemon.
# Usage: scripts/test-desktop.sh [--sound] [--bus] [--no-wm] [--tray] [--wayland] [--screen WxH]
#          [--dpi N] [--logs DIR] [--display :N] [-- Xvfb arguments...]
#   --dpi N       sets Xft.dpi, the desktop's display scale (96 is 100 %), as
#                 a scaled GNOME or KDE session does
#   --display :N  adds to the X server there instead of starting one
#   --logs DIR    keeps the programs' output in DIR
set -euo pipefail

usage() {
  echo "usage: $0 [--sound] [--bus] [--no-wm] [--tray] [--wayland] [--screen WxH] [--dpi N] [--logs DIR] [--display :N] [-- Xvfb arguments...]" >&2
  exit 2
}

sound=0 bus=0 wm=1 tray=0 wayland=0 screen=1280x1024 dpi="" logs="" display="" server_args=()
while (($#)); do
  case "$1" in
    --sound) sound=1 ;;
    --bus) bus=1 ;;
    --wayland) wayland=1 ;;
    --no-wm) wm=0 ;;
    --tray) tray=1 ;;
    --screen) (($# > 1)) || usage; screen=$2; shift ;;
    --dpi) (($# > 1)) || usage; dpi=$2; shift ;;
    --logs) (($# > 1)) || usage; logs=$2; shift ;;
    --display) (($# > 1)) || usage; display=$2; shift ;;
    --) shift; server_args=("$@"); break ;;
    *) usage ;;
  esac
  shift
done
[[ $screen =~ ^[0-9]+x[0-9]+$ ]] || usage
[[ -z $dpi || $dpi =~ ^[0-9]+$ ]] || usage
# Weston is the window manager, and its own X server's, not a guest's.
if ((wayland)); then
  ((tray == 0)) && [ -z "$display" ] || usage
  wm=0
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/norvex-desktop.XXXXXX")
logs=${logs:-$dir}
mkdir -p "$logs"
pids=()

# All at once: a client stuck on its server goes with it. Whatever is still
# there after 5 s is killed. Whoever read the output may be gone by now.
stop_all() {
  trap '' TERM INT HUP PIPE
  exec >/dev/null 2>&1
  local pid
  ((${#pids[@]} == 0)) || kill -TERM "${pids[@]}" || true
  (sleep 5 && kill -KILL "${pids[@]}") &
  local reaper=$!
  for pid in "${pids[@]}"; do wait "$pid" || true; done
  kill -KILL "$reaper" || true
  rm -rf "$dir"
}
trap stop_all EXIT
# A second signal may follow the first at once; from here on none cuts the clean-up short.
trap 'trap "" TERM INT HUP PIPE; exit 0' TERM INT HUP

fail() {
  echo "test-desktop: $*" >&2
  exit 1
}

# Polls a command every 50 ms for up to 20 s.
wait_for() {
  local tries=400
  until "$@" >/dev/null 2>&1; do
    ((--tries > 0)) || return 1
    sleep 0.05
  done
}

# Starts a program that ends with this script; its PID joins the ones stopped at the end.
start() {
  local log=$1
  shift
  setpriv --pdeathsig TERM "$@" </dev/null >>"$logs/$log" 2>&1 &
  pids+=($!)
}

start_x_server() {
  # Xvfb writes the display number it chose once it accepts connections.
  mkfifo "$dir/displayfd"
  # A server that resets as its last client leaves would forget the Xft.dpi set here.
  local keep=()
  [ -z "$dpi" ] || keep=(-noreset)
  setpriv --pdeathsig TERM Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp "${keep[@]}" \
    "${server_args[@]}" 3>"$dir/displayfd" </dev/null >"$logs/xvfb.log" 2>&1 &
  pids+=($!)
  x_server=$!
  local number
  read -r -t 20 number <"$dir/displayfd" || fail "Xvfb did not start: $(tail -n 3 "$logs/xvfb.log")"
  export DISPLAY=":$number"
}

# Programs read the resource database when they connect, so before any starts.
set_dpi() {
  echo "Xft.dpi: $dpi" | xrdb -nocpp -merge || fail "xrdb could not set Xft.dpi"
}

# The root names a check window that names itself: a manager that died
# leaves the root's name behind, and its window is gone.
window_manager_ready() {
  local check
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')
  [ -n "$check" ] && xprop -id "$check" _NET_SUPPORTING_WM_CHECK | grep -qw "$check"
}

# On a desktop that had a manager before, the root still lists its windows:
# only the probe's own window counts.
client_listed() {
  xprop -root _NET_CLIENT_LIST | grep -qw "$1"
}

client_not_listed() {
  ! client_listed "$1"
}

probe_window() {
  local id
  id=$(xdotool search --classname '^norvex-wm-probe$' | head -n 1)
  [ -n "$id" ] && printf '0x%x\n' "$id"
}

# openbox announces itself before it is done starting, and a window mapped in
# that moment is never managed. Once a probe window shows in its client list,
# openbox manages windows.
probe_window_manager() {
  local attempt probe window
  for attempt in 1 2 3 4 5; do
    xlogo -name norvex-wm-probe -geometry 16x16+0+0 </dev/null >/dev/null 2>&1 &
    probe=$!
    local managed=0 tries=40
    window=""
    while ((tries-- > 0)); do
      [ -n "$window" ] || window=$(probe_window 2>/dev/null) || true
      if [ -n "$window" ] && client_listed "$window"; then managed=1; break; fi
      sleep 0.05
    done
    kill "$probe" 2>/dev/null || true
    wait "$probe" 2>/dev/null || true
    if ((managed)); then
      wait_for client_not_listed "$window" || fail "openbox kept the probe window"
      return 0
    fi
  done
  fail "openbox does not manage windows"
}

# True once openbox owns the screen; false early if it died on the way.
wait_for_window_manager() {
  local wm=$1 tries=300
  until window_manager_ready >/dev/null 2>&1; do
    kill -0 "$wm" 2>/dev/null || return 1
    ((--tries > 0)) || return 1
    sleep 0.05
  done
}

# On a loaded machine openbox now and then fails to start; a second one does.
start_window_manager() {
  local attempt wm
  for attempt in 1 2 3; do
    start openbox.log env HOME="$dir" XDG_CONFIG_HOME="$dir" XDG_CACHE_HOME="$dir" \
      openbox --sm-disable
    wm=${pids[-1]}
    if wait_for_window_manager "$wm"; then
      probe_window_manager
      window_manager=$wm
      return 0
    fi
    kill "$wm" 2>/dev/null || true
    wait "$wm" 2>/dev/null || true
  done
  fail "openbox did not take the screen: $(tail -n 3 "$logs/openbox.log" | tr '\n' ' ')"
}

tray_shown() {
  xdotool search --onlyvisible --classname '^panel$'
}

start_tray() {
  local width=100 height=24
  start trayer.log trayer --edge top --align right --widthtype pixel --width "$width" \
    --height "$height"
  # Up once its panel shows; a tray icon that comes earlier waits for it.
  wait_for tray_shown || fail "trayer did not start: $(tail -n 3 "$logs/trayer.log")"
  local screen_width=$(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*\)x.*/\1/p')
  tray_geometry="${width}x${height}+$((screen_width - width))+0"
}

sound_server_answers() {
  # The clients here keep their cookie in the private folder, not in the user's.
  HOME="$dir" XDG_CONFIG_HOME="$dir" pactl info
}

start_pulseaudio() {
  local socket="$dir/pulse/native"
  mkdir -p "$dir/pulse"
  # Without DISPLAY the daemon keeps away from the X server.
  start pulseaudio.log env -u DISPLAY HOME="$dir" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir" \
    PULSE_RUNTIME_PATH="$dir/pulse-runtime" PULSE_STATE_PATH="$dir/pulse-state" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=stderr \
    --load="module-null-sink sink_name=norvex_test_sink" \
    --load="module-native-protocol-unix socket=$socket auth-anonymous=1"
  export PULSE_SERVER="unix:$socket"
  wait_for sound_server_answers ||
    fail "pulseaudio did not start: $(tail -n 3 "$logs/pulseaudio.log")"
  # The null sink stalls the first stream that starts on an idle sink;
  # a silent stream keeps it running.
  HOME="$dir" XDG_CONFIG_HOME="$dir" setpriv --pdeathsig TERM pacat --playback --raw \
    --format=s16le --rate=44100 --channels=1 --latency-msec=10 --stream-name=keep-alive \
    </dev/zero >/dev/null 2>&1 &
  pids+=($!)
}

# PipeWire, its session manager and its PulseAudio service, with a runtime
# folder and a D-Bus session bus of their own, so that they neither find nor
# replace the user's (the session manager will not run without a bus).
start_pipewire() {
  command -v wireplumber >/dev/null || fail "PipeWire needs wireplumber to link streams to the sink"
  local runtime="$dir/runtime"
  mkdir -m 700 -p "$runtime"
  local private=(env -u DISPLAY -u PIPEWIRE_REMOTE -u PULSE_SERVER
    DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus" HOME="$dir" XDG_RUNTIME_DIR="$runtime"
    PIPEWIRE_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state")
  start dbus.log "${private[@]}" dbus-daemon --session --nofork --nopidfile \
    --address="unix:path=$runtime/bus"
  wait_for test -S "$runtime/bus" || fail "dbus-daemon did not start: $(tail -n 3 "$logs/dbus.log")"
  start pipewire.log "${private[@]}" pipewire
  wait_for test -S "$runtime/pipewire-0" ||
    fail "pipewire did not start: $(tail -n 3 "$logs/pipewire.log")"
  start wireplumber.log "${private[@]}" wireplumber
  start pipewire-pulse.log "${private[@]}" pipewire-pulse
  export PULSE_SERVER="unix:$runtime/pulse/native"
  wait_for sound_server_answers ||
    fail "pipewire-pulse did not start: $(tail -n 3 "$logs/pipewire-pulse.log")"
  HOME="$dir" XDG_CONFIG_HOME="$dir" pactl load-module module-null-sink \
    sink_name=norvex_test_sink >/dev/null || fail "pipewire-pulse made no null sink"
  # The session manager keeps the default; it takes requests once it has started.
  wait_for null_sink_is_default ||
    fail "the null sink did not become the default: $(tail -n 3 "$logs/wireplumber.log")"
}

null_sink_is_default() {
  HOME="$dir" XDG_CONFIG_HOME="$dir" pactl set-default-sink norvex_test_sink &&
    [ "$(HOME="$dir" XDG_CONFIG_HOME="$dir" pactl get-default-sink)" = norvex_test_sink ]
}

start_sound_server() {
  if command -v pulseaudio >/dev/null; then
    start_pulseaudio
  elif command -v pipewire >/dev/null && command -v pipewire-pulse >/dev/null; then
    start_pipewire
  else
    fail "no sound server: install pulseaudio, or pipewire with pipewire-pulse"
  fi
}

# Weston 10 (Debian 12) names its modules x11-backend.so and takes
# --use-pixman; later ones name them x11 and take --renderer=pixman.
weston_options() {
  local help
  help=$(weston --help 2>&1 || true)
  if grep -q "x11-backend.so" <<<"$help"; then
    echo "--backend=x11-backend.so"
  else
    echo "--backend=x11"
  fi
  if grep -q -- "--renderer" <<<"$help"; then
    echo "--renderer=pixman"
  else
    echo "--use-pixman"
  fi
}

# The display Weston listens on for X clients: it holds the lock file, which
# names it, before it starts Xwayland for the first client that connects; its
# log says so too.
weston_x_display() {
  local lock number
  for lock in /tmp/.X*-lock; do
    [ -f "$lock" ] || continue
    [ "$(tr -d ' \n' <"$lock" 2>/dev/null)" = "$weston" ] || continue
    number=${lock#/tmp/.X}
    echo ":${number%-lock}"
    return 0
  done
  sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$logs/weston.log" | grep -m 1 .
}

xwayland_managed() {
  DISPLAY=$xwayland xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"
}

start_wayland_session() {
  local runtime="$dir/runtime"
  mkdir -m 700 -p "$runtime"
  local width=${screen%x*} height=${screen#*x}
  local options
  mapfile -t options < <(weston_options)
  # Its shell's clients start from the session's folders, not the user's.
  start weston.log env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET HOME="$dir" XDG_CONFIG_HOME="$dir" \
    XDG_RUNTIME_DIR="$runtime" weston "${options[@]}" --xwayland --socket=wayland-norvex \
    --width="$width" --height="$height" --idle-time=0 --no-config
  weston=${pids[-1]}
  wait_for test -S "$runtime/wayland-norvex" ||
    fail "weston did not start: $(tail -n 3 "$logs/weston.log")"
  xwayland=""
  wait_for weston_x_display || fail "weston opened no X display: $(tail -n 3 "$logs/weston.log")"
  xwayland=$(weston_x_display)
  # The first client starts Xwayland; Weston then manages its windows.
  wait_for xwayland_managed || fail "Xwayland did not start: $(tail -n 3 "$logs/weston.log")"
  host_display=$DISPLAY
  export DISPLAY=$xwayland WAYLAND_DISPLAY=wayland-norvex XDG_RUNTIME_DIR=$runtime
}

# A session bus as a desktop session has; its socket in the private folder.
start_session_bus() {
  local socket="$dir/session-bus"
  start dbus-session.log env -u DISPLAY dbus-daemon --session --nofork --nopidfile \
    --address="unix:path=$socket"
  wait_for test -S "$socket" ||
    fail "dbus-daemon did not start: $(tail -n 3 "$logs/dbus-session.log")"
  session_bus="unix:path=$socket"
  session_bus_pid=${pids[-1]}
}

x_server="" window_manager="" session_bus="" session_bus_pid=""
if [ -n "$display" ]; then
  export DISPLAY=$display
  xdpyinfo >/dev/null 2>&1 || fail "no X server at $DISPLAY"
else
  start_x_server
fi
[ -z "$dpi" ] || set_dpi
[ "$wm" -eq 0 ] || start_window_manager
[ "$wayland" -eq 0 ] || start_wayland_session
[ "$tray" -eq 0 ] || start_tray
[ "$sound" -eq 0 ] || start_sound_server
[ "$bus" -eq 0 ] || start_session_bus

echo "DISPLAY=$DISPLAY"
if ((wayland)); then
  echo "HOST_DISPLAY=$host_display"
  echo "WAYLAND_DISPLAY=$WAYLAND_DISPLAY"
  echo "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
  echo "XDG_SESSION_TYPE=wayland"
fi
[ -z "$x_server" ] || echo "X_SERVER_PID=$x_server"
[ -z "$window_manager" ] || echo "WINDOW_MANAGER_PID=$window_manager"
[ "$sound" -eq 0 ] || echo "PULSE_SERVER=$PULSE_SERVER"
[ "$bus" -eq 0 ] || echo "DBUS_SESSION_BUS_ADDRESS=$session_bus"
[ "$bus" -eq 0 ] || echo "SESSION_BUS_PID=$session_bus_pid"
[ "$tray" -eq 0 ] || echo "TRAY_GEOMETRY=$tray_geometry"
echo READY

if ((wayland)); then
  wait -n "$x_server" "$weston" || true
elif [ -n "$x_server" ]; then
  wait "$x_server" || true
else
  # Added to another desktop: until told to stop or that desktop ends.
  while xdpyinfo >/dev/null 2>&1; do
    sleep 1 &
    wait $! || true
  done
fi

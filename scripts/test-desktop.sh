#!/usr/bin/env bash
# Starts a private desktop for trying Norvex or testing it: Xvfb on a free
# display, openbox as window manager and, with --sound, a PulseAudio daemon
# that has only a null sink and listens on a private socket.
#
# Prints the environment to use (DISPLAY=..., PULSE_SERVER=...) and then READY,
# stays in the foreground, and on SIGTERM, SIGINT or the end of Xvfb stops
# everything it started, by PID. What it started also ends if it is killed.
#
# Needs: xvfb, openbox, x11-utils, x11-apps, util-linux; with --sound also
# pulseaudio, pulseaudio-utils.
# Usage: scripts/test-desktop.sh [--sound] [--no-wm]
set -euo pipefail

sound=0 wm=1
for arg in "$@"; do
  case "$arg" in
    --sound) sound=1 ;;
    --no-wm) wm=0 ;;
    *) echo "usage: $0 [--sound] [--no-wm]" >&2; exit 2 ;;
  esac
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/norvex-desktop.XXXXXX")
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

start_x_server() {
  # Xvfb writes the display number it chose once it accepts connections.
  mkfifo "$dir/displayfd"
  setpriv --pdeathsig TERM Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
    3>"$dir/displayfd" </dev/null >"$dir/xvfb.log" 2>&1 &
  pids+=($!)
  local number
  read -r -t 20 number <"$dir/displayfd" || fail "Xvfb did not start: $(tail -n 3 "$dir/xvfb.log")"
  export DISPLAY=":$number"
}

window_manager_ready() {
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"
}

window_managed() {
  xprop -root _NET_CLIENT_LIST | grep -q "window id # 0x"
}

window_list_empty() {
  ! window_managed
}

# openbox announces itself before it is done starting, and a window mapped in
# that moment is never managed. Once a probe window shows in its client list,
# openbox manages windows.
probe_window_manager() {
  local attempt probe
  for attempt in 1 2 3 4 5; do
    xlogo -geometry 16x16+0+0 </dev/null >/dev/null 2>&1 &
    probe=$!
    local managed=0 tries=40
    while ((tries-- > 0)); do
      if window_managed; then managed=1; break; fi
      sleep 0.05
    done
    kill "$probe" 2>/dev/null || true
    wait "$probe" 2>/dev/null || true
    if ((managed)); then
      wait_for window_list_empty || fail "openbox kept the probe window"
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
    HOME="$dir" XDG_CONFIG_HOME="$dir" XDG_CACHE_HOME="$dir" \
      setpriv --pdeathsig TERM openbox --sm-disable </dev/null >>"$dir/openbox.log" 2>&1 &
    wm=$!
    pids+=($wm)
    if wait_for_window_manager "$wm"; then
      probe_window_manager
      return 0
    fi
    kill "$wm" 2>/dev/null || true
    wait "$wm" 2>/dev/null || true
  done
  fail "openbox did not take the screen: $(tail -n 3 "$dir/openbox.log" | tr '\n' ' ')"
}

start_sound_server() {
  local socket="$dir/pulse/native"
  mkdir -p "$dir/pulse"
  # Without DISPLAY the daemon keeps away from the X server.
  env -u DISPLAY HOME="$dir" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir" \
    PULSE_RUNTIME_PATH="$dir/pulse-runtime" PULSE_STATE_PATH="$dir/pulse-state" \
    setpriv --pdeathsig TERM pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=stderr \
    --load="module-null-sink sink_name=norvex_test_sink" \
    --load="module-native-protocol-unix socket=$socket auth-anonymous=1" \
    </dev/null >"$dir/pulseaudio.log" 2>&1 &
  pids+=($!)
  export PULSE_SERVER="unix:$socket"
  # The clients here keep their cookie in the private folder, not in the user's.
  HOME="$dir" XDG_CONFIG_HOME="$dir" wait_for pactl info ||
    fail "pulseaudio did not start: $(tail -n 3 "$dir/pulseaudio.log")"
  # The null sink stalls the first stream that starts on an idle sink;
  # a silent stream keeps it running.
  HOME="$dir" XDG_CONFIG_HOME="$dir" setpriv --pdeathsig TERM pacat --playback --raw --format=s16le --rate=44100 --channels=1 --latency-msec=10 \
    --stream-name=keep-alive </dev/zero >/dev/null 2>&1 &
  pids+=($!)
}

start_x_server
[ "$wm" -eq 0 ] || start_window_manager
[ "$sound" -eq 0 ] || start_sound_server

echo "DISPLAY=$DISPLAY"
[ "$sound" -eq 0 ] || echo "PULSE_SERVER=$PULSE_SERVER"
echo READY

wait "${pids[0]}" || true

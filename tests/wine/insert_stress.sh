#!/usr/bin/env bash
# Starts norvex.exe under Wine again and again and, once its keyboard hook is
# installed (Insert is then its hotkey), presses Insert once into a game's
# stand-in, as a user does, and stops it again: the one path that a lost first
# Insert or a hang at start-up would break. A round whose panel did not show
# after that one Insert is counted, whether more Inserts then opened it (a
# lost first Insert) or nothing did (a hang); every thread's stack is kept,
# from both sides of Wine (gdb for the Linux side; winedbg for the Windows
# side, which cannot attach to a copy hung in the loader), and the run goes on.
# One Wine prefix and one desktop for all rounds; each round starts Wine
# afresh, as each test does, so that its libraries load as slowly as there.
# Usage: tests/wine/insert_stress.sh <windows build dir> <rounds> <output dir>
# Prints one line per round and the counts at the end; exits 1 if any round
# needed more than one Insert.
set -uo pipefail
cd "$(dirname "$0")/../.."
[ $# -eq 3 ] || { echo "usage: $0 <windows build dir> <rounds> <output dir>" >&2; exit 2; }
build=$(realpath "$1")
rounds=$2
out=$(realpath -m "$3")
mkdir -p "$out"

export WINEPREFIX=$out/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,xinput1_1,xinput1_2,xinput1_3,xinput1_4,xinput9_1_0,winemenubuilder.exe="
export PULSE_SERVER=unix:$out/no-sound-server
bash tests/wine/make_prefix.sh "$WINEPREFIX" >"$out/prefix.log" 2>&1 || {
  echo "the Wine prefix could not be made; see $out/prefix.log" >&2
  exit 2
}

desktop_pid=
cleanup() {
  wineserver -k 2>/dev/null
  [ -n "$desktop_pid" ] && kill "$desktop_pid" 2>/dev/null && wait "$desktop_pid" 2>/dev/null
}
trap cleanup EXIT

coproc desktop { exec bash scripts/test-desktop.sh --screen 1280x1024 --logs "$out"; }
desktop_pid=$desktop_PID
while read -r line <&"${desktop[0]}"; do
  case "$line" in
    DISPLAY=*) export "${line?}" ;;
    READY) break ;;
  esac
done
[ -n "${DISPLAY:-}" ] || { echo "the test desktop did not start" >&2; exit 2; }

# The Linux process of this run's norvex.exe, not another prefix's.
norvex_pid() {
  local pid
  for pid in $(pgrep -f '^[^ ]*norvex\.exe'); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      echo "$pid"
      return
    fi
  done
}

dump_stacks() {
  local pid=$1 at=$2
  {
    echo "== threads (id state wait)"
    for task in /proc/"$pid"/task/*; do
      echo "$(basename "$task") $(cut -d' ' -f3 "$task/stat") $(cat "$task/wchan")"
    done
    echo "== Linux side"
    timeout 60 gdb -p "$pid" -batch -ex "thread apply all bt" 2>&1
    echo "== Windows side"
    printf 'bt all\nquit\n' | timeout 60 winedbg 2>&1
  } >"$at" 2>&1
}

winpath() { echo "Z:${1//\//\\}"; }
title="Minecraft 1.7.10"
start_game() {
  wine "$build/tests/wine/windows/wine_target.exe" "$title" "$(winpath "$out/target.log")" 100 100 0 \
    >"$out/target.out" 2>&1 &
  game=
  for _ in $(seq 300); do
    game=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1)
    [ -n "$game" ] && return 0
    sleep 0.1
  done
  echo "the game's stand-in did not show" >&2
  exit 2
}

panel_shown() { xdotool search --onlyvisible --name '^Norvex$' >/dev/null 2>&1; }

# Whether norvex holds Insert as its hotkey, within a minute.
insert_held() {
  for _ in $(seq 120); do
    wine "$build/tests/wine/windows/win32_probe.exe" insert-hotkey 2>/dev/null | grep -q '^free=0' &&
      return 0
    sleep 0.3
  done
  return 1
}

# Waits up to the given tenths of a second for the panel.
wait_for_panel() {
  for _ in $(seq "$1"); do
    panel_shown && return 0
    sleep 0.1
  done
  return 1
}

lost=0 hung=0
for round in $(seq "$rounds"); do
  start_game
  wine "$build/app/norvex.exe" >"$out/norvex-$round.log" 2>&1 &
  wine_pid=$!
  verdict=hung
  if insert_held; then
    xdotool windowactivate --sync "$game" 2>/dev/null
    xdotool key Insert
    if wait_for_panel 600; then
      verdict=panel
    else
      # More Inserts tell a lost first one from a hang.
      for _ in $(seq 10); do
        xdotool windowactivate "$game" 2>/dev/null
        xdotool key Insert
        if wait_for_panel 20; then
          verdict=lost
          break
        fi
      done
    fi
  fi
  pid=$(norvex_pid)
  case $verdict in
    panel)
      echo "round $round: panel after one Insert"
      rm -f "$out/norvex-$round.log"
      ;;
    lost)
      lost=$((lost + 1))
      echo "round $round: FIRST INSERT LOST (a later one opened the panel); stacks in $out/stacks-$round.txt"
      [ -n "$pid" ] && dump_stacks "$pid" "$out/stacks-$round.txt"
      ;;
    hung)
      hung=$((hung + 1))
      echo "round $round: NO PANEL; stacks in $out/stacks-$round.txt"
      [ -n "$pid" ] && dump_stacks "$pid" "$out/stacks-$round.txt"
      ;;
  esac
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  kill "$wine_pid" 2>/dev/null
  wait "$wine_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  wineserver -w
done
echo "$((rounds - lost - hung)) of $rounds rounds showed the panel after one Insert;" \
  "$lost needed more than one, $hung showed none"
[ "$lost" -eq 0 ] && [ "$hung" -eq 0 ]

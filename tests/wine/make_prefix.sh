#!/usr/bin/env bash
# Creates the Wine prefix that the Wine tests share, afresh, or with --stop ends
# every Wine process of it. Runs without an X display.
# Usage: make_prefix.sh [--stop] <prefix>
set -euo pipefail

stop=0
if [ "${1:-}" = --stop ]; then
  stop=1
  shift
fi
[ $# -eq 1 ] || { echo "usage: $0 [--stop] <prefix>" >&2; exit 2; }

export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset DISPLAY

# Only this prefix's server; harmless when none runs.
wineserver -k 2>/dev/null || true
wineserver -w
[ "$stop" -eq 0 ] || exit 0

rm -rf "$WINEPREFIX"
mkdir -p "$(dirname "$WINEPREFIX")"
wineboot -i
# The registry is on disk once the server has gone.
wineserver -w
test -f "$WINEPREFIX/system.reg"

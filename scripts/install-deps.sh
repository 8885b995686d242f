#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Norvex needs.
# Needs root (or sudo). Idempotent: quick when everything is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git libgtest-dev libgmock-dev
  # X11 backend and sound
  libx11-dev libxi-dev libxcb1-dev libx11-xcb-dev libxext-dev libxkbcommon-dev libpulse-dev
  # panel
  libglfw3-dev libxrandr-dev libglew-dev libimgui-dev libfreetype-dev fonts-roboto
  # test desktop
  xvfb openbox xdotool x11-utils x11-apps x11-xkb-utils util-linux pulseaudio pulseaudio-utils trayer imagemagick strace desktop-file-utils
  # benchmarks (bench/run.sh), besides the test desktop's
  time gnuplot-nox
  # Windows cross build and its test bed
  g++-mingw-w64-x86-64 mingw-w64-tools wine wine64 dpkg-dev zip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"

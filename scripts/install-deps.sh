#!/usr/bin/env bash
# Installs the packages Norvex needs on Debian 12 or 13, by group:
#   build    compiler, CMake, Ninja, pkg-config, the -dev libraries and the panel's font:
#            what building and running the program needs (scripts/run.sh), with the
#            libraries the default preset's tests are built with (GoogleTest, the YAML
#            and JSON readers of the release tests), since that preset configures them
#   test     on top: the tests' private desktop (Xvfb, openbox, trayer, a sound server,
#            a session bus),
#            the Wayland session's Weston and Xwayland, xdotool, ImageMagick, lintian, the
#            Windows release's checkers (msitools, openssl) and the benchmarks' tools;
#            where the distribution has LWJGL 2 (Debian 12 does, 13 not), it and a JDK
#            for the test on an LWJGL game window
#   windows  on top: the mingw-w64 cross compiler, Wine for the Windows tests, zip, wixl
#            for the MSI, osslsigncode for signing, and gdb for the stacks of a Windows
#            program that hangs under Wine
#   portable on top: what building the portable Linux program's static libraries from
#            source needs (scripts/build-portable-deps.sh) and its tests' chroots
# Usage: scripts/install-deps.sh [--list | --simulate] [build] [test] [windows] [portable]
#   Without a group: all of them, or the groups named in NORVEX_DEPS_GROUPS.
#   --list      prints the packages of the groups that are not installed, installs nothing
#   --simulate  shows what apt would do (apt-get -s), as any user, installs nothing
# Runs as any user and uses sudo only for apt. Never removes a package: when installing
# would remove one, apt stops and nothing changes. Quick when everything is there.
set -euo pipefail

declare -A groups=(
  [build]="build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
    libx11-dev libxi-dev libxcb1-dev libx11-xcb-dev libxext-dev libxkbcommon-dev libpulse-dev
    libsystemd-dev
    libglfw3-dev libxrandr-dev libglew-dev libimgui-dev libfreetype-dev zlib1g-dev
    fonts-roboto libyaml-cpp-dev nlohmann-json3-dev"
  [test]="xvfb openbox trayer xdotool x11-utils x11-apps x11-xkb-utils x11-xserver-utils util-linux
    pulseaudio-utils imagemagick strace desktop-file-utils lintian time gnuplot-nox debootstrap
    weston xwayland dbus-daemon openssl msitools"
  [windows]="g++-mingw-w64-x86-64 mingw-w64-tools wine wine64 dpkg-dev zip gdb wixl osslsigncode"
  [portable]="dpkg-dev meson bison libxrandr-dev libxinerama-dev libxcursor-dev libgl-dev
    debootstrap"
)
group_order=(build test windows portable)
# Sets of packages a group installs only where apt has all of them: the test on an
# LWJGL game window is left out of the build elsewhere. LWJGL's JNI library links
# libjawt.so, which only the desktop Java runtime (default-jre) ships.
declare -A optional_sets=(
  [test]="liblwjgl-java liblwjgl-java-jni default-jdk-headless default-jre"
)

die() { echo "install-deps: $*" >&2; exit 1; }

mode=install
wanted=()
for arg in "$@"; do
  case "$arg" in
    --list) mode=list ;;
    --simulate) mode=simulate ;;
    build | test | windows | portable) wanted+=("$arg") ;;
    *) die "usage: $0 [--list | --simulate] [build] [test] [windows] [portable]" ;;
  esac
done
if [ ${#wanted[@]} -eq 0 ]; then
  read -r -a wanted <<<"${NORVEX_DEPS_GROUPS:-${group_order[*]}}"
fi
for group in "${wanted[@]}"; do
  [ -n "${groups[$group]:-}" ] || die "no group $group"
done

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

packages=()
for group in "${group_order[@]}"; do
  [[ " ${wanted[*]} " == *" $group "* ]] || continue
  read -r -a list <<<"${groups[$group]//$'\n'/ }"
  packages+=("${list[@]}")
  # The tests' sound server: PipeWire's PulseAudio service where it is installed (GNOME
  # has it), else PulseAudio. Installing pulseaudio next to PipeWire would make apt
  # remove pipewire-audio and with it the desktop's meta-packages.
  if [ "$group" = test ] && ! installed pipewire-pulse; then
    packages+=(pulseaudio)
  fi
done

# A name apt only knows from other packages' relations (Debian 13's liblwjgl-java)
# shows nothing, yet succeeds: only a record counts. Read whole: grep -q leaving
# early would kill apt-cache with SIGPIPE, and pipefail would call it missing.
available() {
  local record
  record=$(apt-cache show --no-all-versions "$1" 2>/dev/null) || return 1
  [[ $'\n'"$record" == *$'\n'"Package: "* ]]
}

optional=()
for group in "${group_order[@]}"; do
  [[ " ${wanted[*]} " == *" $group "* && -n "${optional_sets[$group]:-}" ]] || continue
  optional+=("${optional_sets[$group]}")
done

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

# The packages of the optional sets that are not installed, where apt has the
# whole set; unknown sets are noted in set_unknown.
optional_missing() {
  local set p
  set_unknown=()
  for set in "${optional[@]}"; do
    local absent=() unknown=0
    for p in $set; do
      installed "$p" || absent+=("$p")
      available "$p" || unknown=1
    done
    if ((unknown)); then
      set_unknown+=("$set")
    else
      missing+=("${absent[@]}")
    fi
  done
}
base_missing=("${missing[@]}")
optional_missing

if [ "$mode" = list ]; then
  [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
  exit 0
fi
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present (${wanted[*]})"
  exit 0
fi

# --no-remove: apt stops instead of removing anything.
apt_install=(apt-get install -q --no-install-recommends --no-remove)
run=()
if [ "$mode" = simulate ]; then
  apt_install+=(-s)
else
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || die "installing ${missing[*]} needs root or sudo"
    run=(sudo)
  fi
  echo "install-deps: installing ${missing[*]}"
  "${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  apt_install+=(-y)
  # The fresh lists decide which optional sets this distribution has.
  missing=("${base_missing[@]}")
  optional_missing
  [ ${#missing[@]} -gt 0 ] || { echo "install-deps: all packages present (${wanted[*]})"; exit 0; }
fi
for set in "${set_unknown[@]}"; do
  echo "install-deps: not in this distribution, left out with the tests that need them: $set"
done

# In English whatever the locale: the abort is recognised by apt's words.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
apt_env=(env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8)
if ! "${run[@]}" "${apt_env[@]}" "${apt_install[@]}" "${missing[@]}" 2>&1 | tee "$log"; then
  if grep -q "remove is disabled" "$log"; then
    cat >&2 <<EOF

install-deps: stopped. Installing these packages would remove the ones apt lists
above as REMOVED, so nothing was installed and nothing was removed. Either:
  - if it would remove a PipeWire package, install pipewire-pulse: the tests then use
    PipeWire's PulseAudio service and this script no longer asks for pulseaudio, or
  - run the tests in a Debian 12 or 13 container or virtual machine instead, or
  - read what apt would remove and decide yourself:
      sudo apt-get install --no-install-recommends ${missing[*]}
EOF
  else
    echo "install-deps: apt-get failed; its messages are above" >&2
  fi
  exit 1
fi

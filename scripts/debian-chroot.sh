#!/usr/bin/env bash
# Runs a command in a minimal chroot of another Debian release (default: the tests of
# scripts/release-tests.sh), made with debootstrap from this machine's own apt mirror,
# its suite names swapped for the release's (bookworm -> trixie, bookworm-updates ->
# trixie-updates, bookworm-security -> trixie-security).
#
# Usage: scripts/debian-chroot.sh [--host-deb FILE | --portable | --host-tree] <release> [command ...]
#   --host-deb FILE  a .deb built on this machine, copied in as /norvex-host/ for the
#                    command (release-tests.sh installs it and runs the wayland layer on it)
#   --portable       a desktop without Norvex's libraries instead (build/chroot/<release>-portable):
#                    libc, the X client libraries, libGL and Mesa, no source tree; the
#                    machine's /tmp is the chroot's, so X and sound sockets reach it; and the
#                    command runs out here, with NORVEX_CHROOT naming the chroot
#                    (scripts/portable-tests.sh)
#   --host-tree      this machine's own tree, build/ included, mounted at the same path
#                    instead of a copy (only for the machine's own release, whose programs
#                    the build runs on): the command runs there, so that a build made out
#                    here is tested on a minimal system; what the command writes into the
#                    tree is handed back to the user sudo was asked by (scripts/test.sh)
# The chroot lives in build/chroot/<release> and is kept for the next run (stamp); a
# copy of the source tree (without build/ and .git) goes to its /norvex, whose build/
# is kept as well. /proc, /sys, /dev, /dev/pts, a private /dev/shm and /tmp are mounted
# for the command; every mount is undone and every process left in the chroot ended
# when this script exits, also on failure. Nothing on the machine outside build/ changes.
# Needs root (asks sudo otherwise) and the test group of scripts/install-deps.sh
# (debootstrap). NORVEX_CHROOT_FRESH=1 makes the chroot anew.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
die() { echo "debian-chroot: $*" >&2; exit 1; }
log() { echo "debian-chroot: $*"; }

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || die "needs root or sudo (debootstrap, mount, chroot)"
  exec sudo --preserve-env=NORVEX_CHROOT_FRESH bash "$0" "$@"
fi

host_deb=""
portable=0
host_tree=0
if [ "${1:-}" = --host-deb ]; then
  [ $# -ge 2 ] || die "--host-deb needs a file"
  host_deb=$(realpath "$2")
  [ -f "$host_deb" ] || die "no file $2"
  shift 2
elif [ "${1:-}" = --portable ]; then
  portable=1
  shift
elif [ "${1:-}" = --host-tree ]; then
  host_tree=1
  shift
fi
[ $# -ge 1 ] || die "usage: $0 [--host-deb FILE | --portable | --host-tree] <release> [command ...]"
release=$1
shift
[[ "$release" =~ ^[a-z]+$ ]] || die "release is a code name such as trixie, not $release"
command=("$@")
[ ${#command[@]} -gt 0 ] || command=(bash scripts/release-tests.sh)
# What every X11 desktop has: the X client libraries (those GLFW loads too), libGL
# through glvnd and Mesa's software renderer.
desktop_packages="libx11-6 libx11-xcb1 libxcb1 libxi6 libxext6 libxrandr2 libxinerama1
  libxcursor1 libxrender1 libxxf86vm1 libgl1 libglx-mesa0 libgl1-mesa-dri"

command -v debootstrap >/dev/null || die "no debootstrap: bash scripts/install-deps.sh test"
host_release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$host_release" ] || die "/etc/os-release names no release"
((host_tree == 0)) || [ "$release" = "$host_release" ] ||
  die "--host-tree runs this machine's build: only in $host_release"

# The machine's Debian entries as "uri suite component..." lines, the suites renamed.
# Entries of other suites (third-party repositories) are left out.
machine_sources() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        types = ""; uris = ""; suites = ""; comps = ""; enabled = "yes"
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^#/) continue
          key = tolower(substr(line, 1, index(line, ":") - 1))
          value = substr(line, index(line, ":") + 1)
          gsub(/^[ \t]+|[ \t]+$/, "", value)
          if (key == "types") types = value
          else if (key == "uris") uris = value
          else if (key == "suites") suites = value
          else if (key == "components") comps = value
          else if (key == "enabled") enabled = tolower(value)
        }
        if (enabled == "no" || (" " types " ") !~ / deb /) next
        nu = split(uris, u, " "); ns = split(suites, s, " ")
        for (a = 1; a <= nu; a++) for (b = 1; b <= ns; b++) print u[a], s[b], comps
      }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n -e 's/\[[^]]*\]//' -e 's/^[[:space:]]*deb[[:space:]]\+\(.*\)$/\1/p' "$f"
  done
}
entries=$(machine_sources | awk -v from="$host_release" -v to="$release" '
  $2 == from || index($2, from "-") == 1 {
    sub("^" from, to, $2); if (!seen[$0]++) print
  }')
[ -n "$entries" ] || die "no apt entry for $host_release in /etc/apt to copy"
mirror=$(awk -v r="$release" '$2 == r { print $1; exit }' <<<"$entries")
[ -n "$mirror" ] || die "no apt entry for the suite $host_release itself"

base=$repo/build/chroot
root=$base/$release
((portable == 0)) || root=$base/$release-portable
stamp=$root/.norvex-chroot-stamp
mkdir -p "$base"

# Mounts below build/chroot (ours and debootstrap's), deepest first.
our_mounts() {
  awk -v b="$base/" 'index($5, b) == 1 { print $5 }' /proc/self/mountinfo | sort -r
}
# Processes whose root is in build/chroot: started by the command or left by a failure.
our_processes() {
  local p r
  for p in /proc/[0-9]*; do
    r=$(readlink "$p/root" 2>/dev/null) || continue
    [[ "$r" != "$base/"* ]] || echo "${p#/proc/}"
  done
}
cleanup() {
  local status=$? pids m
  trap - EXIT INT TERM
  set +e
  pids=$(our_processes)
  if [ -n "$pids" ]; then
    log "ending processes left in the chroot: $(echo $pids)"
    kill -TERM $pids 2>/dev/null || true
    sleep 2
    pids=$(our_processes)
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
    sleep 1
  fi
  for m in $(our_mounts); do
    umount "$m" 2>/dev/null || umount -l "$m" || echo "debian-chroot: cannot unmount $m" >&2
  done
  if [ -n "$(our_mounts)" ]; then
    echo "debian-chroot: mounts left:" $(our_mounts) >&2
    status=1
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
[ -z "$(our_mounts)" ] || die "mounts below $base are in use: another run? $(our_mounts)"

elapsed() { echo "$(($(date +%s) - $1)) s"; }

if [ "${NORVEX_CHROOT_FRESH:-0}" = 1 ] || [ ! -f "$stamp" ]; then
  start=$(date +%s)
  rm -rf "$root" "$root.new"
  log "debootstrap --variant=minbase $release from the machine's mirror"
  debootstrap --variant=minbase "$release" "$root.new" "$mirror" >"$base/$release-debootstrap.log" 2>&1 ||
    { tail -n 30 "$base/$release-debootstrap.log"; die "debootstrap failed (log: $base/$release-debootstrap.log)"; }
  # debootstrap may leave its own mounts; they must go before the move.
  for m in $(our_mounts); do umount "$m"; done
  mv "$root.new" "$root"
  # Services are not started inside the chroot.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  # A portable desktop counts as made once its libraries are in, below.
  ((portable)) || echo "$release" >"$stamp"
  log "debootstrap done in $(elapsed "$start")"
fi

rm -f "$root/etc/apt/sources.list"
awk '{ printf "Types: deb\nURIs: %s\nSuites: %s\nComponents:", $1, $2
       for (i = 3; i <= NF; i++) printf " %s", $i
       printf "\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n" }' \
  <<<"$entries" >"$root/etc/apt/sources.list.d/debian.sources"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

# The source tree, modification times kept so the kept build only redoes what changed.
if ((portable == 0 && host_tree == 0)); then
  mkdir -p "$root/norvex"
  find "$root/norvex" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
  tar -C "$repo" --exclude=./build --exclude=./.git -cf - . | tar -C "$root/norvex" -xf -
  rm -rf "$root/norvex-host"
  if [ -n "$host_deb" ]; then
    mkdir -p "$root/norvex-host"
    cp "$host_deb" "$root/norvex-host/"
  fi
fi

in_chroot() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM="${TERM:-dumb}" DEBIAN_FRONTEND=noninteractive "$@"
}

mount_at() { # type-or-bind source target
  mkdir -p "$3"
  if [ "$1" = bind ]; then
    mount --bind "$2" "$3"
    mount --make-private "$3"
  else
    mount -t "$1" "$2" "$3"
  fi
}
mount_at proc proc "$root/proc"
mount_at sysfs sys "$root/sys"
mount_at bind /dev "$root/dev"
mount_at bind /dev/pts "$root/dev/pts"
if ((portable)); then
  mount_at bind /dev/shm "$root/dev/shm"
  mount_at bind /tmp "$root/tmp"
  if [ ! -f "$stamp" ]; then
    start=$(date +%s)
    log "installing the desktop's libraries: $(echo $desktop_packages)"
    in_chroot apt-get update -q >"$base/$release-portable-apt.log" 2>&1 &&
      in_chroot apt-get install -q -y --no-install-recommends $desktop_packages \
        >>"$base/$release-portable-apt.log" 2>&1 ||
      { tail -n 30 "$base/$release-portable-apt.log"; die "apt-get failed in the chroot"; }
    echo "$release" >"$stamp"
    log "installed in $(elapsed "$start")"
  fi
  log "running with the $release desktop at $root: ${command[*]}"
  NORVEX_CHROOT=$root "${command[@]}"
  exit
fi
mount_at tmpfs tmpfs "$root/dev/shm"
mount_at tmpfs tmpfs "$root/tmp"
chmod 1777 "$root/dev/shm" "$root/tmp"

if ((host_tree)); then
  mount_at bind "$repo" "$root$repo"
  status=0
  log "running in a minimal $release on $repo: ${command[*]}"
  in_chroot bash -c 'cd "$0" && exec "$@"' "$repo" "${command[@]}" || status=$?
  # Written as root in there; the tree stays the user's out here.
  if [ -n "${SUDO_UID:-}" ]; then
    find "$repo" -path "$base" -prune -o -uid 0 -print0 |
      xargs -0 -r chown -h "$SUDO_UID:${SUDO_GID:-$SUDO_UID}"
  fi
  exit "$status"
fi
log "running in $release: ${command[*]}"
in_chroot bash -c 'cd /norvex && exec "$@"' bash "${command[@]}"

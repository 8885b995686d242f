#!/usr/bin/env bash
# The portable program's tests: builds the tarball (scripts/build-portable.sh), then
# for Debian 12 and 13 unpacks it in a minimal chroot of that release holding only
# libc, the X client libraries, libGL and Mesa (scripts/debian-chroot.sh --portable,
# kept in build/chroot/<release>-portable), runs its install.sh --prefix there and
# starts the installed program on this machine's test desktops (the portable layer of
# the default build's tests): once without the sound library, once with it; then
# install.sh --uninstall. Needs root (asks sudo otherwise), the default build and the
# test group of scripts/install-deps.sh. Usage: scripts/portable-tests.sh [release...]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
die() { echo "portable-tests: $*" >&2; exit 1; }
log() { echo "portable-tests: $*"; }

if [ -z "${NORVEX_CHROOT:-}" ]; then
  [ "$(id -u)" -eq 0 ] || exec sudo bash "$0" "$@"
  bash scripts/build-portable.sh
  tarball=$(ls build/portable/norvex-*-linux-x86_64.tar.gz)
  # The tests and the Debian build they compare with.
  cmake --preset default >/dev/null
  cmake --build --preset default --target portable_tests norvex test_recorder
  releases=("$@")
  [ ${#releases[@]} -gt 0 ] || releases=(bookworm trixie)
  for release in "${releases[@]}"; do
    start=$(date +%s)
    NORVEX_PORTABLE_TARBALL=$repo/$tarball \
      bash scripts/debian-chroot.sh --portable "$release" bash scripts/portable-tests.sh
    log "$release: passed in $(($(date +%s) - start)) s"
  done
  exit 0
fi

# From here on, debian-chroot.sh has the chroot ready at $NORVEX_CHROOT, its /tmp ours.
root=$NORVEX_CHROOT
release=$(. "$root/etc/os-release" && echo "$PRETTY_NAME")
in_chroot() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
stage=$(mktemp -d /tmp/norvex-portable.XXXXXX)
trap 'rm -rf "$stage"' EXIT
chmod 755 "$stage"
tar -C "$stage" -xzf "$NORVEX_PORTABLE_TARBALL"
unpacked=$(echo "$stage"/norvex-*-linux-x86_64)
prefix=/opt/norvex

log "$release: install.sh --prefix $prefix"
rm -rf "$root$prefix"
in_chroot sh "$unpacked/install.sh" --prefix "$prefix"
for f in bin/norvex share/man/man1/norvex.1.gz share/applications/norvex.desktop \
  share/icons/hicolor/48x48/apps/norvex.png share/doc/norvex/THIRD-PARTY-NOTICES.txt; do
  [ -f "$root$prefix/$f" ] || die "install.sh did not install $f"
done
grep -qx "Exec=$prefix/bin/norvex" "$root$prefix/share/applications/norvex.desktop" ||
  die "the menu entry does not start $prefix/bin/norvex"
in_chroot "$prefix/bin/norvex" --version

# The tests start this; exec keeps the process the tests started, so they can watch it.
cat >"$stage/start-norvex" <<START
#!/bin/sh
exec chroot "$root" $prefix/bin/norvex "\$@"
START
chmod 755 "$stage/start-norvex"

run_layer() { # sound: 0 or 1
  local output
  output=$(mktemp)
  NORVEX_PORTABLE_PROGRAM=$stage/start-norvex NORVEX_PORTABLE_SOUND=$1 \
    ctest --test-dir "$repo/build/default" --output-on-failure --no-tests=error -L '^portable$' \
    2>&1 | tee "$output"
  local status=${PIPESTATUS[0]}
  # A skipped test proves nothing here.
  if grep -q "Skipped" "$output"; then status=1; echo "portable-tests: a test was skipped"; fi
  rm -f "$output"
  return "$status"
}

if in_chroot dpkg-query -W -f='${Status}' libpulse0 2>/dev/null | grep -q "install ok installed"; then
  in_chroot apt-get purge -q -y libpulse0 >/dev/null
fi
log "$release: without the sound library"
run_layer 0
log "$release: with the sound library"
in_chroot apt-get update -q >/dev/null
in_chroot apt-get install -q -y --no-install-recommends libpulse0 >/dev/null
run_layer 1
in_chroot apt-get purge -q -y libpulse0 >/dev/null

in_chroot sh "$unpacked/install.sh" --prefix "$prefix" --uninstall
left=$(find "$root$prefix" -type f)
[ -z "$left" ] || die "install.sh --uninstall left $(echo $left)"
log "$release: passed"

#!/bin/sh
# Installs Norvex from this folder into ~/.local, or into the prefix given; with
# --uninstall, removes what it installed there. Needs no root for ~/.local.
#   sh install.sh [--prefix DIR] [--uninstall]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
prefix=${HOME:-}/.local
action=install

usage() {
  echo "usage: sh install.sh [--prefix DIR] [--uninstall]"
  echo "  installs norvex into DIR/bin (default ~/.local), with its menu entry, icons,"
  echo "  manual page and notices; --uninstall removes them again"
}

while [ $# -gt 0 ]; do
  case $1 in
    --prefix)
      [ $# -ge 2 ] || { usage >&2; exit 64; }
      prefix=$2
      shift 2
      ;;
    --prefix=*) prefix=${1#--prefix=}; shift ;;
    --uninstall) action=uninstall; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 64 ;;
  esac
done
case $prefix in
  /*) ;;
  *) [ -n "$prefix" ] || { echo "install.sh: no prefix (HOME is not set)" >&2; exit 64; }
     prefix=$(pwd)/$prefix ;;
esac

# The files of this release, relative to the prefix; the same list removes them.
files=$(cd "$here" && find bin share -type f | LC_ALL=C sort)

refresh_desktop() {
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$prefix/share/applications" 2>/dev/null || true
  fi
  if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -f "$prefix/share/icons/hicolor/index.theme" ]; then
    gtk-update-icon-cache -q -t "$prefix/share/icons/hicolor" 2>/dev/null || true
  fi
}

if [ "$action" = uninstall ]; then
  for f in $files; do
    rm -f "$prefix/$f"
    # Folders left empty go too, up to the prefix; shared ones stay.
    dir=$(dirname "$prefix/$f")
    while [ "$dir" != "$prefix" ] && rmdir "$dir" 2>/dev/null; do dir=$(dirname "$dir"); done
  done
  refresh_desktop
  echo "norvex removed from $prefix"
  exit 0
fi

for f in $files; do
  mkdir -p "$(dirname "$prefix/$f")"
  case $f in
    bin/*) mode=755 ;;
    *) mode=644 ;;
  esac
  # The menu entry starts this copy, whether or not its folder is on PATH.
  if [ "$f" = share/applications/norvex.desktop ]; then
    sed "s|^Exec=norvex\$|Exec=$prefix/bin/norvex|" "$here/$f" >"$prefix/$f.new"
  else
    cp "$here/$f" "$prefix/$f.new"
  fi
  chmod "$mode" "$prefix/$f.new"
  mv -f "$prefix/$f.new" "$prefix/$f"
done
refresh_desktop
echo "norvex installed in $prefix/bin"
case ":${PATH:-}:" in
  *":$prefix/bin:"*) ;;
  *) echo "($prefix/bin is not on PATH: start it as $prefix/bin/norvex or from the menu)" ;;
esac

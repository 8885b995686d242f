#!/usr/bin/env bash
# Installs what building and running Norvex needs (scripts/install-deps.sh build:
# no servers, no Wine, nothing removed), builds the program of the default preset
# and starts ./build/default/app/norvex with the arguments given here.
# Run it as yourself: only the package installation uses sudo, so the build tree
# and the running program are yours. Started through sudo, it builds and runs as
# the user who called sudo; as plain root (CI, a container) all runs as root.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build

as_user=()
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  as_user=(runuser -u "$SUDO_USER" --)
  # sudo keeps DISPLAY and XAUTHORITY but not the session's runtime folder, where
  # the sound server listens.
  runtime_dir=/run/user/$(id -u "$SUDO_USER")
  [ ! -d "$runtime_dir" ] || as_user+=(env XDG_RUNTIME_DIR="$runtime_dir")
fi

"${as_user[@]}" cmake --preset default >/dev/null
"${as_user[@]}" cmake --build --preset default --target norvex
exec "${as_user[@]}" ./build/default/app/norvex "$@"

#!/usr/bin/env bash
# Installs everything the tests need (scripts/install-deps.sh build test windows
# portable; nothing is removed) and runs every test (scripts/test.sh). CI runs this.
# The Windows cross build among the tests enables Debian's source packages once
# (see scripts/build-windows-deps.sh). The package test installs the built .deb for a
# moment, as root or through sudo without a password.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build test windows portable
bash scripts/test.sh

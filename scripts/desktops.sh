#!/usr/bin/env bash
# Measures the module on the compositing desktops Debian ships, as far as
# they run here: installs what they need, builds the checkout and runs
# python/rgba_colormap/desktops/run.py (--help tells more). One JSON object a
# line, a program on a desktop; docs/make-desktops-table.py turns them into
# the table of desktops.
#
# usage: bash scripts/desktops.sh [DESKTOP...]   (default: all of them)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" desktops >&2
PYTHONPATH=$root/python exec /usr/bin/python3 -m rgba_colormap.desktops.run "$@"

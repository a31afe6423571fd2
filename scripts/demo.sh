#!/usr/bin/env bash
# Shows what the module is for, with stock parts: searchmonkey, a GTK 2
# program that Debian 12 and 13 both ship, twice, side by side, with the
# example theme (themes/Frosted, drawn by the project's engine, rgba-glass,
# with alpha where a window has it) under a compositing manager; chosen by
# GTK_RGBA_APPS on the left, where the desktop shows through, and left out
# on the right, which stays opaque. Installs what it needs, builds the
# module and the engine, and runs python/rgba_colormap/demo.py (--help
# tells more).
#
# usage: bash scripts/demo.sh [SCREENSHOT.png]   (default: build/demo.png)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" demo >&2
PYTHONPATH=$root/python exec /usr/bin/python3 -m rgba_colormap.demo "$@"

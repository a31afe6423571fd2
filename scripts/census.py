#!/usr/bin/python3
"""Lists the programs of a Debian release that use a GTK toolkit: see
python/rgba_colormap/census.py, or run with --help."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))
sys.dont_write_bytecode = True  # no __pycache__ in the checkout
from rgba_colormap.census import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())

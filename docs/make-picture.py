#!/usr/bin/python3
"""Renders the README's picture with the demo (scripts/demo.sh): stock
searchmonkey with the example theme under picom over a checkered desktop,
chosen on the left, left out on the right. It writes the picture only when
it shows what the README says: the desktop through the left window and not
through the right one.

usage: docs/make-picture.py [OUTPUT.png [BUILD_DIR]]
  (defaults: docs/rgba-colormap.png, and the build in ./build)"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

root = pathlib.Path(__file__).resolve().parent.parent


def main():
    output = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else root / "docs/rgba-colormap.png").resolve()
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    if len(sys.argv) > 2:
        env["RGBA_BUILD"] = sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        picture, found = pathlib.Path(work, "picture.png"), pathlib.Path(work, "found.json")
        subprocess.run(["bash", str(root / "scripts/demo.sh"), "--json", str(found), str(picture)],
                       env=env, check=True)
        report = json.loads(found.read_text())
        left, right = report["left"]["see_through"], report["right"]["see_through"]
        if not (left >= 0.05 and right == 0):
            shutil.copy(picture, f"{output}.failed.png")
            sys.exit(f"unexpected picture ({output}.failed.png): the desktop shows through "
                     f"{left:.1%} of the chosen window and {right:.1%} of the other")
        shutil.copy(picture, output)
    print(f"wrote {output}")


if __name__ == "__main__":
    main()

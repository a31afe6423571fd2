#!/usr/bin/python3
"""What the glass costs the X server and the compositing manager: the
processor time Xvfb and picom spend while a GTK 2 window (a menu bar, a
tool bar, a notebook, buttons, an entry and a status bar:
bench/engine_paint_benchmark) redraws itself REDRAWS times with the
example theme, chosen by the module, so that it is drawn as glass and
composited with its alpha, against the same window left out, opaque. The
two take turns, ROUNDS times, on one screen; the table gives the median
over the rounds, in milliseconds a redraw.

usage: bench/measure-redraw.py [REDRAWS [ROUNDS]]   (default 200 7)
  RGBA_BUILD=DIR   the build to use (default: ./build, built when needed)"""

import os
import pathlib
import re
import statistics
import subprocess
import sys

root = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "python"))

from rgba_colormap import locate, processes  # noqa: E402
from rgba_colormap.desktops import recipes  # noqa: E402

PROGRAM = "engine_paint_benchmark"


def ticks(pid):
    fields = processes.stat_fields(pid)
    return int(fields[11]) + int(fields[12])


def main():
    redraws = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    subprocess.run(["bash", str(root / "scripts/install-deps.sh"), "screen", "build"], check=True,
                   stdout=sys.stderr)
    build = locate.build_tree(["rgba-colormap", "rgba-glass", "rgba_see_through", PROGRAM])
    parts = locate.Parts(str(build / locate.MODULE), None, build / "tools", build)
    found = {"chosen": [], "left out": []}

    def work(registry, folder):
        running = recipes.Running(registry, folder)
        recipes.start_picom(running, parts)
        server, compositor = running.servers[0].process.pid, running.compositor.pid
        for _ in range(rounds):
            for name, apps in (("chosen", PROGRAM), ("left out", f"allbut:{PROGRAM}")):
                env = {"PATH": os.environ["PATH"], "HOME": str(folder), "DISPLAY": running.display,
                       "GTK2_RC_FILES": str(root / "themes/Frosted/gtk-2.0/gtkrc"),
                       "GTK_PATH": parts.gtk_path, "GTK2_MODULES": parts.gtk2_module,
                       "GTK_RGBA_APPS": apps, "NO_AT_BRIDGE": "1"}
                before = ticks(server), ticks(compositor)
                out = registry.run([str(build / "bench" / PROGRAM), str(redraws)], timeout=600, env=env)
                after = ticks(server), ticks(compositor)
                said = re.search(r"depth=(\d+) composited=(\w+).*median_us=(\d+)", out)
                if not said or said[1] != ("32" if name == "chosen" else "24"):
                    sys.exit(f"measure-redraw: {name}: {out.strip()}")
                per = 1000 / processes.CLOCK_TICKS / redraws
                found[name].append(((after[0] - before[0]) * per, (after[1] - before[1]) * per,
                                    int(said[3]) / 1000))
                print(f"{name}: {found[name][-1]}", file=sys.stderr)
        running.end()
        print("| the window | X server, ms a redraw | picom, ms a redraw | redraw, ms (median) |\n"
              "| --- | ---: | ---: | ---: |")
        for name, values in found.items():
            columns = [statistics.median(value[i] for value in values) for i in range(3)]
            print(f"| {name} | {columns[0]:.2f} | {columns[1]:.2f} | {columns[2]:.2f} |")

    sys.exit(processes.run_tool("redraw", work))


if __name__ == "__main__":
    main()

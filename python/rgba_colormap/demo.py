"""The demo: a stock GTK 2 program twice, side by side, with the example
theme under a compositing manager; chosen by GTK_RGBA_APPS on the left,
where the desktop shows through its window background, menu, tool and
status bars, and left out on the right, where it stays opaque.

With no DISPLAY it runs on a private Xvfb with picom over a checkered
desktop, writes a screenshot (PNG) and says how much of each side lets the
desktop through. With a DISPLAY it runs on that screen, says whether a
compositing manager runs there, and ends when both windows are closed."""

from __future__ import annotations

import argparse
import json
import os
import pathlib
import subprocess
import sys
import time
from typing import Any, Optional

from . import glass, locate, notice, processes, xserver
from .processes import HarnessError

PROGRAM = "searchmonkey"
THEME = locate.CHECKOUT / "themes/Frosted/gtk-2.0/gtkrc"
SIZE = (1240, 620)
WINDOW = (600, 560)
WINDOW_WAIT = 20.0
CHECKERS = ((0x20, 0x20, 0x20), (0xF0, 0xB0, 0x30), 32)


def theme_at(folder: pathlib.Path, opacity: Optional[float]) -> pathlib.Path:
    """The theme's rc file, or one that includes it and sets the glass's
    opacity as a user does in ~/.gtkrc-2.0."""
    if opacity is None:
        return THEME
    rc = folder / "gtkrc"
    rc.write_text(f'include "{THEME}"\n'
                  f'style "demo-glass" {{ engine "rgba-glass" {{ opacity = {opacity} }} }}\n'
                  'class "GtkWidget" style "demo-glass"\n')
    return rc


def start(registry: processes.Registry, parts: locate.Parts, folder: pathlib.Path, display: str, side: str,
          apps: str, rc: pathlib.Path) -> subprocess.Popen:
    """Starts the program with the theme (rc) and GTK_RGBA_APPS=apps, in a
    fresh home of its own; returns the process."""
    home = folder / side
    home.mkdir()
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home), "DISPLAY": display,
           "GTK2_RC_FILES": str(rc), "GTK2_MODULES": parts.gtk2_module, "GTK_RGBA_APPS": apps,
           "LANG": os.environ.get("LANG", "C.UTF-8")}
    # Where the build keeps the engine, as GTK's engine folder has it.
    if parts.gtk_path:
        env["GTK_PATH"] = parts.gtk_path
    for name in ("XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
        if name in os.environ:
            env[name] = os.environ[name]
    print(" ".join(f"{k}={env[k]}" for k in ("GTK_RGBA_APPS", "GTK2_RC_FILES", "GTK_PATH", "GTK2_MODULES")
                   if k in env) + f" {PROGRAM}", file=sys.stderr)
    with open(folder / f"{side}.out", "w") as out, open(folder / f"{side}.err", "w") as err:
        return registry.spawn(["stdbuf", "-oL", PROGRAM], env=env, cwd=home, stdin=subprocess.DEVNULL,
                              stdout=out, stderr=err, start_new_session=True)


def window_of(x: xserver.XConnection, process: subprocess.Popen) -> xserver.Window:
    """The program's main window, once it shows."""
    deadline = time.monotonic() + WINDOW_WAIT
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise HarnessError(f"{PROGRAM} ended ({processes.describe_status(process.returncode)})")
        mine = set(processes.session_pids(process.pid))
        found = [w for w in x.windows() if w.pid in mine]
        if found:
            return max(found, key=lambda w: w.width * w.height)
        time.sleep(0.1)
    raise HarnessError(f"{PROGRAM} showed no window within {WINDOW_WAIT:g} s")


def demo(registry: processes.Registry, parts: locate.Parts, folder: pathlib.Path,
         shot: Optional[pathlib.Path] = None, opacity: Optional[float] = None) -> dict[str, Any]:
    """Runs the demo; returns what it found, as a dict."""
    rc = theme_at(folder, opacity)
    private = "DISPLAY" not in os.environ
    if private:
        server = xserver.Xvfb(registry, folder, size=SIZE)
        x = server.x
        xserver.start_picom(registry, x, folder)
        x.paint_desktop(CHECKERS[0], CHECKERS[1:])
        # Off both windows, where it shows no tooltip.
        x.warp_pointer(SIZE[0] - 1, SIZE[1] - 1)
    else:
        x = xserver.XConnection(os.environ["DISPLAY"], os.environ.get("XAUTHORITY"))
        if x.composited():
            print(f"A compositing manager runs on {x.display}: the left window lets the desktop through.")
        else:
            print(f"No compositing manager runs on {x.display}, so both windows look the same. "
                  "Start one (picom, xcompmgr) and run the demo again.")
    found = {}
    sides = (("left", PROGRAM, 0), ("right", f"allbut:{PROGRAM}", SIZE[0] - WINDOW[0]))
    for side, apps, left in sides:
        process = start(registry, parts, folder, x.display, side, apps, rc)
        window = window_of(x, process)
        x.place(window.id, left, 0, *WINDOW)
        found[side] = {"process": process, "window": window.id}
    time.sleep(0.2)
    windows = {w.id: w for w in x.windows()}
    for side, _, _ in sides:
        window = windows.get(found[side]["window"])
        names = notice.names((folder / f"{side}.out").read_text())
        found[side].update(depth=window.depth if window else None,
                           notice=notice.line(names[0]) if names else None,
                           area=window.area if window else None)
        print(f"{side}: depth {found[side]['depth']}, notice: {found[side]['notice'] or 'none'}")
    if not private:
        print("Close both windows to finish.")
        for side, _, _ in sides:
            found[side]["process"].wait()
        return {}
    if shot is not None:
        xserver.settled_shot(x.shot, 10).write_ppm(folder / "still.ppm")
        registry.run(["convert", str(folder / "still.ppm"), str(shot)], timeout=60)
    paths = glass.shots_over_two_desktops(folder / "measure", list(windows.values()), x.paint_desktop, x.shot)
    measured = glass.measure(registry, parts.tool("rgba_see_through"), paths,
                             [found[side]["area"] for side, _, _ in sides])
    report = {}
    for (side, apps, _), seen in zip(sides, measured):
        label = "left, chosen" if side == "left" else "right, left out"
        print(f"{label}: the desktop shows through {seen.share * 100:.1f}% of its windows"
              + (f", {seen.typical() * 100:.0f}% of it through each" if seen.typical() else ""))
        report[side] = {"apps": apps, "depth": found[side]["depth"], "notice": found[side]["notice"],
                        "see_through": round(seen.share, 4), "through": seen.typical()}
    # The theme must load and draw without a complaint.
    said = [line for side, _, _ in sides for line in (folder / f"{side}.err").read_text().splitlines()
            if "CRITICAL" in line or "Gtk-WARNING" in line or "Gdk-WARNING" in line or "engine" in line]
    if said:
        raise HarnessError(f"{PROGRAM} complained: " + " / ".join(said))
    if shot is not None:
        print(f"screenshot: {shot}")
    return report


def main() -> int:
    parser = argparse.ArgumentParser(prog="demo.sh", description=__doc__.split("\n\n")[0])
    parser.add_argument("screenshot", nargs="?", type=pathlib.Path,
                        default=locate.CHECKOUT / "build/demo.png", help="(default: build/demo.png)")
    parser.add_argument("--json", metavar="FILE", type=pathlib.Path,
                        help="also write what it found to FILE, as JSON")
    parser.add_argument("--opacity", type=float, metavar="ALPHA",
                        help="the glass's opacity, 0 to 1, as set in ~/.gtkrc-2.0 (default: the theme's)")
    options = parser.parse_args()
    if options.opacity is not None and not 0 <= options.opacity <= 1:
        parser.error("--opacity takes a number from 0 to 1")

    def work(registry, folder):
        parts = locate.parts(("rgba_see_through",))
        report = demo(registry, parts, folder, options.screenshot.resolve(), options.opacity)
        if options.json:
            options.json.write_text(json.dumps(report) + "\n")

    return processes.run_tool("demo", work)


if __name__ == "__main__":
    sys.exit(main())

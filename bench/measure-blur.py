#!/usr/bin/python3
"""What blur behind a translucent window costs the compositor: the
processor time picom and KWin (X11) spend on REPAINTS repaints of the same
32-bit window (a quarter opaque, 640 x 480, moved 40 pixels to and fro,
each move waited for until the screen shows it), with blur and without,
on one Xvfb each. picom blurs with the gaussian blur of the desktops run's
picom record against the same XRender back end without it; KWin blurs the
window once it asks (_KDE_NET_WM_BLUR_BEHIND_REGION, as the module's
chosen windows do) against the same window not asking. The two sides take
turns, ROUNDS times; the table gives the median over the rounds, in
milliseconds of processor time a repaint (the compositor's own, all its
threads; llvmpipe's drawing included for KWin).

usage: bench/measure-blur.py [REPAINTS [ROUNDS]]   (default 300 5)"""

import os
import pathlib
import statistics
import subprocess
import sys
import time

import xcffib
import xcffib.xproto
from xcffib.xproto import CW, ConfigWindow, EventMask, ImageFormat, WindowClass

root = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "python"))

from rgba_colormap import locate, processes, xserver  # noqa: E402
from rgba_colormap.desktops import recipes  # noqa: E402
from rgba_colormap.processes import HarnessError  # noqa: E402

WIDTH, HEIGHT = 640, 480
AT, STEP = (200, 200), 40
# The window's colour, premultiplied: a quarter opaque grey-blue.
FILL = 0x40102040
REPAINT_TIMEOUT = 10.0
MAGENTA, GREEN = (255, 0, 255), (0, 255, 0)


def ticks(pid):
    fields = processes.stat_fields(pid)
    return int(fields[11]) + int(fields[12])


class Window:
    """A 32-bit window of one translucent colour, on a connection of its
    own, that can ask KWin for blur."""

    def __init__(self, x):
        self.x = x
        self.conn = xcffib.connect(display=x.display)
        core = self.conn.core
        screen = self.conn.get_setup().roots[0]
        visual = next(v.visual_id for d in screen.allowed_depths if d.depth == 32 for v in d.visuals
                      if v._class == xcffib.xproto.VisualClass.TrueColor)
        colormap = self.conn.generate_id()
        core.CreateColormap(xcffib.xproto.ColormapAlloc._None, colormap, screen.root, visual)
        self.id = self.conn.generate_id()
        core.CreateWindow(32, self.id, screen.root, *AT, WIDTH, HEIGHT, 0, WindowClass.InputOutput, visual,
                          CW.BackPixel | CW.BorderPixel | CW.OverrideRedirect | CW.EventMask | CW.Colormap,
                          [FILL, 0, 1, EventMask.Exposure, colormap])
        core.MapWindow(self.id)
        self.conn.flush()
        self.place = 0

    def ask_blur(self, on):
        atom = self.conn.core.InternAtom(False, 30, "_KDE_NET_WM_BLUR_BEHIND_REGION").reply().atom
        if on:
            self.conn.core.ChangeProperty(xcffib.xproto.PropMode.Replace, self.id, atom,
                                          xcffib.xproto.Atom.CARDINAL, 32, 0, [])
        else:
            self.conn.core.DeleteProperty(self.id, atom)
        self.conn.core.GetInputFocus().reply()

    def shown_at(self, left):
        """Whether the screen shows the window's left edge at left: the
        pixel just inside it differs from the one just outside."""
        y = AT[1] + HEIGHT // 2
        reply = self.conn.core.GetImage(ImageFormat.ZPixmap, self.x.root, left - 1, y, 2, 1,
                                        0xFFFFFFFF).reply()
        data = bytes(reply.data.raw if hasattr(reply.data, "raw") else reply.data)
        return data[0:3] != data[4:7]

    def move(self):
        """Moves the window to its other place and waits until the screen
        shows it there: one repaint at least."""
        self.place ^= 1
        left = AT[0] + self.place * STEP
        self.conn.core.ConfigureWindow(self.id, ConfigWindow.X, [left])
        self.conn.core.GetInputFocus().reply()
        deadline = time.monotonic() + REPAINT_TIMEOUT
        while not self.shown_at(left):
            if time.monotonic() > deadline:
                raise HarnessError("the compositor did not show the moved window")
            time.sleep(0.001)

    def blurs(self):
        """Whether the compositor blurs behind the window: over a checkered
        desktop, the green of a row of pixels inside it varies by less
        than a sixth of what the unblurred glass shows (three quarters of
        the desktop through it)."""
        self.x.paint_desktop(MAGENTA, (GREEN, 4))
        time.sleep(1)
        left = AT[0] + self.place * STEP + WIDTH // 4
        reply = self.conn.core.GetImage(ImageFormat.ZPixmap, self.x.root, left, AT[1] + HEIGHT // 2, 64, 1,
                                        0xFFFFFFFF).reply()
        data = bytes(reply.data.raw if hasattr(reply.data, "raw") else reply.data)
        self.x.paint_desktop(MAGENTA)
        time.sleep(1)
        greens = data[1::4]
        return max(greens) - min(greens) < 255 * 3 / 4 / 6

    def close(self):
        self.conn.disconnect()


def repaints(window, compositor, count, blur):
    """Milliseconds of the compositor's processor time a repaint, once the
    window is seen blurred or not, as blur says."""
    if window.blurs() != blur:
        raise HarnessError(f"the compositor {'does not blur' if blur else 'blurs'} behind the window")
    window.move()
    time.sleep(0.5)
    before = ticks(compositor)
    for _ in range(count):
        window.move()
    time.sleep(0.2)
    return (ticks(compositor) - before) * 1000 / processes.CLOCK_TICKS / count


def picom(registry, folder, count, rounds):
    """Two picoms, one without blur and one with, taking turns on one screen."""
    found = {"without blur": [], "with blur": []}
    running = recipes.Running(registry, folder / "picom")
    try:
        server = running.xvfb()
        running.connect(server.display)
        running.x.paint_desktop(MAGENTA)
        window = Window(running.x)
        config = folder / "picom-blur.conf"
        config.write_text(recipes.PICOM_BLUR)
        version = recipes.version_of("picom") or "0"
        options = ["--backend", "xrender"] + (["--experimental-backends"]
                                              if int(version.split(".")[0]) < 10 else [])
        for _ in range(rounds):
            for name, conf in (("without blur", "/dev/null"), ("with blur", config)):
                process = xserver.start_picom(registry, running.x, folder / "picom", env=running.env(),
                                              config=conf, options=options)
                time.sleep(1)
                found[name].append(repaints(window, process.pid, count, name == "with blur"))
                registry.stop(process)
                print(f"picom {name}: {found[name][-1]:.2f} ms", file=sys.stderr)
        window.close()
    finally:
        running.end()
    return found


def kwin(registry, folder, count, rounds):
    """KWin with its blur on, the window not asking and asking in turn."""
    found = {"without blur": [], "with blur": []}
    running = recipes.Running(registry, folder / "kwin")
    try:
        recipes.kwin_blur(running)
        server = running.xvfb()
        running.connect(server.display)
        running.x.warp_pointer(recipes.WIDTH - 1, recipes.HEIGHT - 1)
        running.spawn_desktop(["kwin_x11", "--replace"], DISPLAY=server.display)
        running.wait("it does not composite", running.x.composited)
        # KWin paints no root window: a desktop window shows it.
        running.desktop_window(locate.parts(("rgba_desktop_window",)))
        running.x.paint_desktop(MAGENTA)
        time.sleep(3)
        window = Window(running.x)
        pid = next(pid for pid in processes.session_pids(running.desktop.pid)
                   if processes.command_name(pid) == "kwin_x11")
        for _ in range(rounds):
            for name, on in (("without blur", False), ("with blur", True)):
                window.ask_blur(on)
                time.sleep(1)
                found[name].append(repaints(window, pid, count, on))
                print(f"KWin {name}: {found[name][-1]:.2f} ms", file=sys.stderr)
        window.close()
    finally:
        running.end()
    return found


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    subprocess.run(["bash", str(root / "scripts/install-deps.sh"), "screen", "kwin-x11", "dbus-daemon"],
                   check=True, stdout=sys.stderr)
    results = {}

    def work(registry, folder):
        for name, measure in (("picom " + (recipes.version_of("picom") or ""), picom),
                              ("KWin " + (recipes.version_of("kwin-x11") or ""), kwin)):
            (folder / name.split()[0].lower()).mkdir()
            results[name] = measure(registry, folder, count, rounds)
        print("| compositor | without blur, ms a repaint | with blur, ms a repaint | blur costs |\n"
              "| --- | ---: | ---: | ---: |")
        for name, found in results.items():
            without, with_ = (statistics.median(found[side]) for side in ("without blur", "with blur"))
            print(f"| {name} | {without:.2f} | {with_:.2f} | {with_ / without:.1f}× |")

    sys.exit(processes.run_tool("blur", work))


if __name__ == "__main__":
    os.umask(0o022)
    main()

#!/usr/bin/python3
"""The module in GTK 2 programs under compositors that desktops run: picom
on Xvfb, Xfce's xfwm4 on Xvfb, and the Wayland compositors weston and sway,
each compositing its Xwayland. A chosen program must print the notice and
get depth-32 windows without an X error or warning, and the compositor must
blend their alpha over the desktop by exactly as much as the program
paints; a program left out keeps depth 24 and stays opaque.

usage: compositors_test.py BUILD_DIR PROBE TRANSLUCENT_WINDOW MODULE COMPOSITOR..."""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "python"))

from rgba_colormap import desktops, locate, processes, runs  # noqa: E402

CHOSEN_PROBE = "\nprogname=rgba_probe; RGBA=on\nargs=\nwidget=32 default=32 default-is-rgba=yes window=32\n"
LEFT_OUT_PROBE = "args=\nwidget=24 default=24 default-is-rgba=no window=24\n"
# The test window's fill: rgba(0.15, 0.35, 0.85, 0.45), so 55% of the
# desktop shows through it.
FILL_THROUGH = 0.55


class Compositor(unittest.TestCase):
    name = None

    def setUp(self):
        self.registry = processes.Registry()
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="rgba-compositor."))
        self.folder.chmod(0o711)
        self.running = desktops.Running(self.registry, self.folder)
        # Cleanups run also when the desktop fails to start.
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.addCleanup(self.registry.end_everything)
        self.addCleanup(self.running.end)
        self.running.parts = PARTS
        desktop = next(d for d in desktops.DESKTOPS if d.name == self.name)
        desktop.start(self.running, PARTS)

    def env(self, apps):
        env = dict(os.environ, DISPLAY=self.running.display, GTK2_MODULES=MODULE, GTK_RGBA_APPS=apps,
                   G_DEBUG="fatal-criticals", NO_AT_BRIDGE="1", HOME=str(self.folder))
        env.pop("GTK_MODULES", None)
        if self.running.xauthority:
            env["XAUTHORITY"] = str(self.running.xauthority)
        return env

    def test_probe(self):
        for apps, expected in (("rgba_probe", CHOSEN_PROBE), ("allbut:rgba_probe", LEFT_OUT_PROBE)):
            with self.subTest(apps=apps):
                done = subprocess.run([PROBE], env=self.env(apps), capture_output=True, text=True, timeout=60)
                self.assertEqual(done.stdout + done.stderr, expected)

    def show(self, apps):
        """The test window's depth and Glass, and what it printed on
        standard error, run with GTK_RGBA_APPS=apps."""
        prefix = self.folder / apps.replace(":", "-")
        windows, measured, _ = runs.show(self.registry, self.running, [WINDOW, "20", "20", "window"],
                                         self.env(apps), self.folder, prefix, PARTS.tool("rgba_see_through"))
        self.assertEqual(len(windows), 1, "the test window shows")
        return windows[0].depth, measured, pathlib.Path(f"{prefix}.err").read_text()

    def test_window(self):
        depth, measured, said = self.show("translucent_window")
        self.assertEqual(depth, 32)
        # All of it but the caption, by the share the fill lets through.
        self.assertGreater(measured.share, 0.9)
        self.assertAlmostEqual(measured.typical(), FILL_THROUGH, delta=0.02)
        self.assertEqual(said, "")
        depth, measured, said = self.show("allbut:translucent_window")
        self.assertEqual(depth, 24)
        self.assertEqual(measured.see_through, 0)
        self.assertEqual(said, "")


if __name__ == "__main__":
    build, PROBE, WINDOW, MODULE, *names = sys.argv[1:]
    PARTS = locate.Parts(MODULE, None, pathlib.Path(build, "tools"), pathlib.Path(build))
    suite = unittest.TestSuite()
    for name in names:
        case = type(f"Compositor_{name}", (Compositor,), {"name": name})
        suite.addTests(unittest.defaultTestLoader.loadTestsFromTestCase(case))
    sys.exit(not unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful())

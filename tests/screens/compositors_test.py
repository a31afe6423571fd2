#!/usr/bin/python3
"""The module in GTK 2 programs under compositors that desktops run: picom
on Xvfb, Xfce's xfwm4 on Xvfb, and the Wayland compositors weston and sway,
each compositing its Xwayland. A chosen program must print the notice and
get depth-32 windows without an X error or warning, and the compositor must
blend their alpha over the desktop by exactly as much as the program
paints; a program left out keeps depth 24 and stays opaque.

Under weston and sway, GTK 3 as a Wayland client too, as Wayland sessions
start it: the module marks a chosen program's windows as glass, and with
the stylesheet the desktop shows through them as much as its amount lets,
found on the compositor's own shots; left out, nothing.

usage: compositors_test.py BUILD_DIR PROBE TRANSLUCENT_WINDOW MODULE PROBE_GTK3 MODULE_GTK3 COMPOSITOR..."""

import os
import pathlib
import subprocess
import sys
import unittest

from rgba_colormap import locate, notice, runs, verdict
from rgba_colormap.desktops import recipes, sessions
import testlib

CHOSEN_PROBE = testlib.expected("rgba_probe_gtk2.chosen")
LEFT_OUT_PROBE = testlib.expected("rgba_probe_gtk2.left-out")
# On Wayland every surface has alpha: what the module adds is the class,
# so the windows are as a chosen probe's on X11, with or without glass.
WAYLAND_PROBE = {chosen: testlib.expected(f"rgba_probe_gtk3.{name}").splitlines()[-1]
                 for chosen, name in ((True, "chosen-composited"), (False, "chosen"))}
GTK3_PROGRAM = "gtk3-widget-factory"
STYLESHEET = testlib.CHECKOUT / "data/gtk-3.0/glass.css"
# What the stylesheet's own amount lets through.
GLASS_THROUGH = 0.25
# The test window's fill: rgba(0.15, 0.35, 0.85, 0.45), so 55% of the
# desktop shows through it.
FILL_THROUGH = 0.55


class Compositor(unittest.TestCase):
    name = None

    def setUp(self):
        self.running = testlib.running_desktop(self, "compositor")
        self.registry, self.folder = self.running.registry, self.running.folder
        self.running.parts = PARTS
        desktop = next(d for d in recipes.DESKTOPS if d.name == self.name)
        desktop.start(self.running, PARTS)

    def env(self, apps):
        env = dict(os.environ, DISPLAY=self.running.display, GTK2_MODULES=MODULE, GTK_RGBA_APPS=apps,
                   G_DEBUG="fatal-criticals", NO_AT_BRIDGE="1", HOME=str(self.folder))
        env.pop("GTK_MODULES", None)
        if self.running.xauthority:
            env["XAUTHORITY"] = str(self.running.xauthority)
        return env

    def test_probe(self):
        for apps, expected in (("rgba_probe_gtk2", CHOSEN_PROBE), ("allbut:rgba_probe_gtk2", LEFT_OUT_PROBE)):
            with self.subTest(apps=apps):
                done = subprocess.run([PROBE], env=self.env(apps), capture_output=True, text=True, timeout=60)
                self.assertEqual(done.stdout + done.stderr, expected)

    def show(self, apps):
        """The test window's depth and Glass, and what it printed on
        standard error, run with GTK_RGBA_APPS=apps."""
        prefix = self.folder / apps.replace(":", "-")
        windows, measured, _, _ = runs.show(self.registry, self.running, [WINDOW, "20", "20", "window"],
                                            self.env(apps), self.folder, prefix,
                                            PARTS.tool("rgba_see_through"))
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

    def wayland_env(self, apps, home):
        """A Wayland session's environment for a GTK 3 program: GDK takes
        the Wayland display over DISPLAY."""
        if self.running.wayland_socket is None:
            self.skipTest(f"{self.name} is no Wayland compositor")
        (home / "runtime").mkdir(mode=0o700, parents=True)
        (home / "runtime/wayland-0").symlink_to(self.running.wayland_socket)
        (home / ".config/gtk-3.0").mkdir(parents=True)
        (home / ".config/gtk-3.0/gtk.css").write_text(
            f'@import url("file://{STYLESHEET}");\n{sessions.NO_SHADOWS["gtk3"]}')
        env = self.env(apps)
        env.pop("G_DEBUG")  # headless compositors have no keyboard, which GDK criticises
        env.pop("GTK2_MODULES")
        return dict(env, GTK3_MODULES=MODULE_GTK3, HOME=str(home), XDG_RUNTIME_DIR=str(home / "runtime"),
                    XDG_CONFIG_HOME=str(home / ".config"), WAYLAND_DISPLAY="wayland-0", LANG="C.UTF-8")

    def test_gtk3_wayland_client(self):
        for apps, chosen in (("rgba_probe_gtk3", True), ("allbut:rgba_probe_gtk3", False)):
            with self.subTest(apps=apps):
                env = self.wayland_env(apps, self.folder / f"probe-{apps}".replace(":", "-"))
                done = subprocess.run([PROBE_GTK3], env=env, capture_output=True, text=True, timeout=60)
                self.assertEqual("rgba_probe_gtk3" in notice.names(done.stdout), chosen)
                self.assertIn(WAYLAND_PROBE[chosen], done.stdout.splitlines())

    def test_gtk3_wayland_glass(self):
        for apps, chosen in ((GTK3_PROGRAM, True), (f"allbut:{GTK3_PROGRAM}", False)):
            with self.subTest(apps=apps):
                home = self.folder / apps.replace(":", "-")
                env = self.wayland_env(apps, home)
                windows, measured, backend, _ = runs.show(
                    self.registry, self.running, ["stdbuf", "-oL", GTK3_PROGRAM], env, home,
                    self.folder / f"{home.name}-shot", PARTS.tool("rgba_see_through"))
                self.assertEqual(backend, "wayland")
                self.assertEqual(len(windows), 1)
                said = pathlib.Path(f"{self.folder}/{home.name}-shot.out").read_text()
                self.assertEqual(GTK3_PROGRAM in notice.names(said), chosen)
                if chosen:
                    self.assertTrue(verdict.shows_through(measured))
                    self.assertAlmostEqual(measured.typical(), GLASS_THROUGH, delta=0.02)
                else:
                    # Found by what it changes on the compositor's shots,
                    # a Wayland window's edge may hold a pixel of the
                    # desktop: judged as the desktops run judges it.
                    self.assertFalse(verdict.shows_through(measured), measured)


if __name__ == "__main__":
    build, PROBE, WINDOW, MODULE, PROBE_GTK3, MODULE_GTK3, *names = sys.argv[1:]
    PARTS = locate.Parts(MODULE, None, pathlib.Path(build, "tools"), pathlib.Path(build))
    suite = unittest.TestSuite()
    for name in names:
        case = type(f"Compositor_{name}", (Compositor,), {"name": name})
        suite.addTests(unittest.defaultTestLoader.loadTestsFromTestCase(case))
    sys.exit(not unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful())

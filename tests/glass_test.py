#!/usr/bin/python3
"""How much of the desktop a stock GTK 2 program lets through with the
example theme, measured per pixel over a magenta and a green desktop: at
the opacity a user sets, a chosen program's glass lets 1 - opacity of the
desktop through each pixel, within 0.02; left out, or with no compositing
manager, it lets nothing through.

usage: glass_test.py BUILD_DIR"""

import os
import pathlib
import shutil
import sys
import tempfile
import unittest

root = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "python"))

from rgba_colormap import desktops, locate, processes, runs  # noqa: E402

PROGRAM = "searchmonkey"
THEME = root / "themes/Frosted/gtk-2.0/gtkrc"
# The theme's own opacity, and ones a user may set.
OPACITIES = (None, 0.5, 0.9)
DEFAULT_OPACITY = 0.75


class Glass(unittest.TestCase):
    compositor = True

    def setUp(self):
        self.registry = processes.Registry()
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="rgba-glass."))
        self.running = desktops.Running(self.registry, self.folder)
        if self.compositor:
            desktops.start_picom(self.running, PARTS)
        else:
            server = self.running.xvfb()
            self.running.connect(server.display)
            self.running.paint, self.running.shoot = self.running.x.paint_desktop, self.running.x.shot

    def tearDown(self):
        self.running.end()
        self.registry.end_everything()
        shutil.rmtree(self.folder, ignore_errors=True)

    def show(self, apps, opacity=None):
        """The program's windows and their Glass, with GTK_RGBA_APPS=apps and
        the theme at opacity, as the user's lines set it."""
        label = f"{apps}-{opacity}".replace(":", "-")
        home = self.folder / label
        home.mkdir()
        rc = home / "gtkrc"
        lines = [f'include "{THEME}"']
        if opacity is not None:
            lines += [f'style "my-glass" {{ engine "rgba-glass" {{ opacity = {opacity} }} }}',
                      'class "GtkWidget" style "my-glass"']
        rc.write_text("\n".join(lines) + "\n")
        env = {"PATH": os.environ["PATH"], "HOME": str(home), "DISPLAY": self.running.display,
               "GTK2_RC_FILES": str(rc), "GTK_PATH": PARTS.gtk_path, "GTK2_MODULES": PARTS.gtk2_module,
               "GTK_RGBA_APPS": apps, "NO_AT_BRIDGE": "1", "LANG": "C.UTF-8"}
        windows, measured = runs.show(self.registry, self.running, [PROGRAM], env, home, self.folder / label,
                                      PARTS.tool("rgba_see_through"))
        self.assertTrue(windows, f"{PROGRAM} shows a window")
        return windows, measured


class Composited(Glass):
    def test_chosen_at_the_opacity_set(self):
        for opacity in OPACITIES:
            with self.subTest(opacity=opacity):
                windows, measured = self.show(PROGRAM, opacity)
                self.assertEqual({w.depth for w in windows}, {32})
                self.assertGreater(measured.share, 0.3, "much of the window is glass")
                self.assertAlmostEqual(measured.typical(), 1 - (opacity or DEFAULT_OPACITY), delta=0.02)

    def test_left_out(self):
        windows, measured = self.show(f"allbut:{PROGRAM}", 0.5)
        self.assertEqual({w.depth for w in windows}, {24})
        self.assertEqual(measured.see_through, 0)


class NotComposited(Glass):
    compositor = False

    def test_chosen_without_a_compositing_manager(self):
        windows, measured = self.show(PROGRAM, 0.5)
        self.assertEqual({w.depth for w in windows}, {32})
        self.assertEqual(measured.see_through, 0)


if __name__ == "__main__":
    build = pathlib.Path(sys.argv.pop(1)).resolve()
    PARTS = locate.Parts(str(build / locate.MODULE), None, build / "tools", build)
    unittest.main(verbosity=2)

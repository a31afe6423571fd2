#!/usr/bin/python3
"""How much of the desktop stock GTK programs let through, measured per pixel
over a magenta and a green desktop: a GTK 2 one with the example theme, a
GTK 3 one with the stylesheet imported from gtk.css, GTK 4 and libadwaita
ones with GTK 4's stylesheet. At the amount a user sets, a chosen program's
glass lets 1 - that amount of the desktop through each pixel, within 0.02;
left out, or with no compositing manager, it lets nothing through (but for
the rounded corners GTK 4 and libadwaita give windows). And the GTK 3
stylesheet's rules, read back from GTK 3's style contexts: they reach only
the windows the module gave alpha, only while a compositing manager runs,
following it as it starts and stops.

usage: glass_test.py BUILD_DIR PROBE_GTK3"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

root = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "python"))

from rgba_colormap import desktops, locate, processes, runs, xserver  # noqa: E402
from rgba_colormap import glass as see_through  # noqa: E402

PROGRAM = "searchmonkey"
GTK3_PROGRAM = "gtk3-widget-factory"
THEME = root / "themes/Frosted/gtk-2.0/gtkrc"
STYLESHEET = root / "data/gtk-3.0/glass.css"
GTK4_STYLESHEET = root / "data/gtk-4.0/glass.css"
# Stock GTK 4 programs that Debian 12 and 13 both ship, each with the share
# of its window that is glass at the least: plain GTK 4 with bars, notebooks
# and a stack sidebar; libadwaita's demo, with its sidebar (a split view's
# pane from 1.4 on). gnome-text-editor, measured by hand on both releases (9% of its window
# is glass, its text view the rest), shows no window at all in a fresh
# Debian 12 system's test run, chosen or not, for a reason not yet found:
# libadwaita is measured here through its demo alone until then.
GTK4_PROGRAMS = (("gtk4-widget-factory", 0.5), ("adwaita-1-demo", 0.5))
# How far into each corner of a window GTK 4 and libadwaita round it, at
# the most: the desktop shows there whether the program is chosen or not.
CORNER = 16
# The theme's own opacity, and ones a user may set.
OPACITIES = (None, 0.5, 0.9)
DEFAULT_OPACITY = 0.75


class Glass(unittest.TestCase):
    compositor = True

    def setUp(self):
        self.registry = processes.Registry()
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="rgba-glass."))
        self.running = desktops.Running(self.registry, self.folder)
        # Cleanups run also when the screen fails to start.
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.addCleanup(self.registry.end_everything)
        self.addCleanup(self.running.end)
        if self.compositor:
            desktops.start_picom(self.running, PARTS)
        else:
            server = self.running.xvfb()
            self.running.connect(server.display)
            self.running.paint, self.running.shoot = self.running.x.paint_desktop, self.running.x.shot

    def gtk_css(self, name, amount=None, stylesheet=True):
        """A scratch XDG_CONFIG_HOME whose gtk-3.0/gtk.css imports the
        stylesheet and sets the amount, as the README has it."""
        config = self.folder / name
        (config / "gtk-3.0").mkdir(parents=True)
        lines = [f'@import url("file://{STYLESHEET}");'] if stylesheet else []
        if amount is not None:
            lines.append(f"@define-color rgba_glass alpha(@theme_bg_color, {amount});")
        (config / "gtk-3.0/gtk.css").write_text("\n".join(lines) + "\n")
        return config

    def gtk3_env(self, apps, config):
        return {"PATH": os.environ["PATH"], "HOME": str(self.folder), "DISPLAY": self.running.display,
                "GTK3_MODULES": PARTS.gtk3_module, "GTK_RGBA_APPS": apps, "XDG_CONFIG_HOME": str(config),
                "NO_AT_BRIDGE": "1", "LANG": "C.UTF-8", "G_DEBUG": "fatal-criticals"}

    def show_gtk3(self, apps, amount=None):
        """The GTK 3 program's windows and their Glass, with
        GTK_RGBA_APPS=apps and the stylesheet at amount."""
        label = f"{apps}-{amount}".replace(":", "-")
        env = self.gtk3_env(apps, self.gtk_css(f"{label}.config", amount))
        env.pop("G_DEBUG")
        windows, measured, _, _ = runs.show(self.registry, self.running, [GTK3_PROGRAM], env, self.folder,
                                            self.folder / label, PARTS.tool("rgba_see_through"))
        self.assertTrue(windows, f"{GTK3_PROGRAM} shows a window")
        return windows, measured

    def show_gtk4(self, program, apps, amount=None):
        """The GTK 4 program's windows, their Glass less their corners, and
        what it printed on standard output and error, with GTK_RGBA_APPS=apps
        (unset for None), the module from the build tree and the stylesheet
        at amount in gtk.css."""
        label = f"{program}-{apps}-{amount}".replace(":", "-")
        home = self.folder / label
        config = home / "config"
        (config / "gtk-4.0").mkdir(parents=True)
        lines = [f'@import url("file://{GTK4_STYLESHEET}");']
        if amount is not None:
            lines.append(f"@define-color rgba_glass alpha(@theme_bg_color, {amount});")
        (config / "gtk-4.0/gtk.css").write_text("\n".join(lines) + "\n")
        env = {"PATH": os.environ["PATH"], "HOME": str(home), "DISPLAY": self.running.display,
               "GDK_BACKEND": "x11", "GTK_PATH": str(PARTS.build / "gtk-4.0"), "XDG_CONFIG_HOME": str(config),
               "NO_AT_BRIDGE": "1", "LANG": "C.UTF-8"}
        if apps is not None:
            env["GTK_RGBA_APPS"] = apps
        prefix = self.folder / label
        # Line-buffered: the program is ended, with what it printed unflushed.
        # A session bus of its own, as the survey and the desktops run give
        # theirs: a GApplication that finds none may end at once.
        windows, _, _, _ = runs.show(self.registry, self.running,
                                     ["dbus-run-session", "--", "stdbuf", "-oL", program], env, home,
                                     prefix, PARTS.tool("rgba_see_through"))
        self.assertTrue(windows, f"{program} shows a window")
        # Without it, X shows a window of alpha as its colours over black.
        compositor = self.running.compositor
        if compositor is not None and (compositor.poll() is not None or not self.running.x.composited()):
            raise processes.HarnessError(f"picom stopped compositing while {program} ran")
        paths = [f"{prefix}.{n}.ppm" for n in (1, 2, 3)]
        # A window that shows only the desktop has not painted yet: on a
        # loaded machine a program may take longer than the harness waits.
        if see_through.blank(xserver.Image.read_ppm(paths[0]), windows, see_through.MAGENTA):
            raise processes.HarnessError(f"{program} had painted none of its windows when shot")
        areas = [area for w in windows for area in without_corners(w.area)]
        measured = see_through.total(see_through.measure(self.registry, PARTS.tool("rgba_see_through"), paths,
                                                         areas))
        out, err = (pathlib.Path(f"{prefix}.{name}").read_text(errors="replace") for name in ("out", "err"))
        return measured, out, err

    def colours(self, apps, config, *options):
        """What the GTK 3 probe prints with --colours, and on stderr."""
        done = subprocess.run([PROBE_GTK3, "--colours", *options], env=self.gtk3_env(apps, config),
                              capture_output=True, text=True, timeout=60)
        return done.stdout, done.stderr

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
        windows, measured, _, _ = runs.show(self.registry, self.running, [PROGRAM], env, home,
                                            self.folder / label, PARTS.tool("rgba_see_through"))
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

    def test_gtk3_chosen_at_the_amount_set(self):
        for amount in (None, 0.6):
            with self.subTest(amount=amount):
                windows, measured = self.show_gtk3(GTK3_PROGRAM, amount)
                self.assertEqual({w.depth for w in windows}, {32})
                self.assertGreater(measured.share, 0.3, "much of the window is glass")
                self.assertAlmostEqual(measured.typical(), 1 - (amount or DEFAULT_OPACITY), delta=0.02)

    def test_gtk3_window_with_alpha_of_its_own(self):
        """A window that chose the RGBA visual itself, as GTK does for the
        windows it decorates where the window manager draws their shadows,
        keeps it, and is glass when the program is chosen."""
        config = self.gtk_css("own")
        for apps, glass in (("rgba_probe_gtk3", "yes"), ("allbut:rgba_probe_gtk3", "no")):
            with self.subTest(apps=apps):
                done = subprocess.run([PROBE_GTK3, "--own-rgba"], env=self.gtk3_env(apps, config),
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual(done.stdout.splitlines()[-1], f"own-visual=kept own-glass={glass}")

    def test_gtk3_left_out(self):
        windows, measured = self.show_gtk3(f"allbut:{GTK3_PROGRAM}", 0.6)
        self.assertEqual(measured.see_through, 0)

    def test_gtk4_chosen_at_the_amount_set(self):
        for program, share in GTK4_PROGRAMS:
            for amount in (None, 0.6, 0.9):
                with self.subTest(program=program, amount=amount):
                    measured, out, err = self.show_gtk4(program, program, amount)
                    self.assertIn(f"\nprogname={program}; RGBA=on\n", out)
                    self.assertGreater(measured.share, share, "the window's glass")
                    self.assertAlmostEqual(measured.typical(), 1 - (amount or DEFAULT_OPACITY), delta=0.02)
                    self.assertNotIn("Theme parser", err, "GTK reads the stylesheet and the user's lines")

    def test_gtk4_left_out(self):
        for program, _ in GTK4_PROGRAMS:
            for apps in (f"allbut:{program}", None):
                with self.subTest(program=program, apps=apps):
                    measured, out, err = self.show_gtk4(program, apps, 0.6)
                    self.assertNotIn("RGBA=on", out)
                    self.assertEqual(measured.see_through, 0)


class NotComposited(Glass):
    compositor = False

    def test_chosen_without_a_compositing_manager(self):
        windows, measured = self.show(PROGRAM, 0.5)
        self.assertEqual({w.depth for w in windows}, {32})
        self.assertEqual(measured.see_through, 0)
        windows, measured = self.show_gtk3(GTK3_PROGRAM, 0.6)
        self.assertEqual(measured.see_through, 0)
        measured, out, err = self.show_gtk4(GTK4_PROGRAMS[0][0], GTK4_PROGRAMS[0][0], 0.6)
        self.assertIn("RGBA=on", out)
        self.assertEqual(measured.see_through, 0)

    def test_stylesheet_rules(self):
        """Chosen or not, with or without a compositing manager, the user's
        gtk.css, the stylesheet's own amount or no stylesheet: whether the
        window has the glass class, and the colours the theme's surfaces
        get."""
        user, own, plain = (self.gtk_css("user", 0.6), self.gtk_css("own"),
                            self.gtk_css("plain", stylesheet=False))
        theme = self.colours("editor", plain)[0].splitlines()[-1]
        rgb = re.search(r" window=rgb\(([0-9,]*)\)", theme)
        self.assertIsNotNone(rgb, f"the theme paints the window opaque: {theme}")

        def glazed(alpha):
            cleared = " ".join(f"{name}=rgba(0,0,0,0)"
                               for name in ("menubar", "toolbar", "statusbar", "menu"))
            return f" window=rgba({rgb[1]},{alpha}) {cleared} {theme.split(' menu=', 1)[1].split(' ', 1)[1]}"

        cases = [  # composited, GTK_RGBA_APPS, gtk.css, glass class, colours
            (False, "rgba_probe_gtk3", user, "no", theme),
            (False, "editor", user, "no", theme),
            (True, "rgba_probe_gtk3", user, "yes", glazed(0.6)),
            (True, "rgba_probe_gtk3", own, "yes", glazed(DEFAULT_OPACITY)),
            (True, "editor", user, "no", theme),
            (True, "allbut:rgba_probe_gtk3", own, "no", theme),
            (True, "rgba_probe_gtk3", plain, "yes", theme),
        ]
        for composited, apps, config, glass, expected in cases:
            with self.subTest(composited=composited, apps=apps, css=config.name):
                if composited and self.running.compositor is None:
                    self.running.compositor = xserver.start_picom(self.registry, self.running.x, self.folder)
                out, err = self.colours(apps, config)
                self.assertRegex(out, rf"(?m)^toplevel=.* glass={glass}$")
                self.assertEqual(out.splitlines()[-1], expected)
                self.assertEqual(err, "", "nothing on stderr, no stylesheet error")

    def test_glass_follows_compositing(self):
        """A compositing manager that starts and stops while the window is
        open: the glass class comes and goes with it."""
        env = self.gtk3_env("rgba_probe_gtk3", self.gtk_css("user", 0.6))
        probe = self.registry.spawn([PROBE_GTK3, "--colours", "--watch=2"], env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        seen, compositor = [], None
        for line in probe.stdout:
            if line.startswith("toplevel="):
                seen.append("glass=" + line.split(" glass=")[1].strip())
                compositor = xserver.start_picom(self.registry, self.running.x, self.folder)
            elif line.startswith("composited=yes"):
                seen.append(line.strip())
                self.registry.stop(compositor)
            elif line.startswith(("composited=no", "timed out")):
                seen.append(line.strip())
                break
        self.registry.stop(probe)
        probe.stdout.close()
        self.assertEqual(seen, ["glass=no", "composited=yes glass=yes", "composited=no glass=no"])


def without_corners(area):
    """A window's area (x, y, width, height) less a square of CORNER pixels
    at each corner, as three areas."""
    x, y, width, height = area
    inner = max(width - 2 * CORNER, 0)
    return [(x, y + CORNER, width, max(height - 2 * CORNER, 0)), (x + CORNER, y, inner, CORNER),
            (x + CORNER, y + height - CORNER, inner, CORNER)]


if __name__ == "__main__":
    build = pathlib.Path(sys.argv.pop(1)).resolve()
    PROBE_GTK3 = sys.argv.pop(1)
    PARTS = locate.Parts(str(build / locate.MODULE), str(build / "gtk-3.0" / locate.MODULE), build / "tools",
                         build)
    unittest.main(verbosity=2)

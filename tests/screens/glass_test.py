#!/usr/bin/python3
"""How much of the desktop stock GTK programs let through, measured per pixel
over a magenta and a green desktop: a GTK 2 one with the example theme, a
GTK 3 one with the stylesheet imported from gtk.css, GTK 4 and libadwaita
ones with GTK 4's stylesheet; and each toolkit's demo with its views at an
amount of their own. At the amount a user sets, a chosen program's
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
import subprocess
import sys
import unittest

from rgba_colormap import glass as see_through
from rgba_colormap import locate, notice, processes, runs, shares, xserver
from rgba_colormap.desktops import recipes
from testlib import CHECKOUT as root, running_desktop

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
# A program of each toolkit with text in its views, and the share of its
# window that is views at the least: GTK 2's gworldclock, a list of clocks
# (a tree view) under a menu bar (GTK 2's demo is gone from Debian 13);
# GTK 3's and GTK 4's demos, a tree view of the demos (a list view in
# GTK 4's sidebar, which is the window's glass) and a text view about the
# one picked.
VIEW_PROGRAMS = {"gtk2": ("gworldclock", 0.35), "gtk3": ("gtk3-demo", 0.5), "gtk4": ("gtk4-demo", 0.5)}
# Pixels of the views that let nothing through, at the least: their text.
VIEW_TEXT = 500


class Glass(unittest.TestCase):
    compositor = True

    def setUp(self):
        self.running = running_desktop(self, "glass")
        self.registry, self.folder = self.running.registry, self.running.folder
        if self.compositor:
            recipes.start_picom(self.running, PARTS)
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
        measured = shares.total(see_through.measure(self.registry, PARTS.tool("rgba_see_through"), paths,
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

    def show_views(self, toolkit, apps, window, view, program=None):
        """The toolkit's demo with GTK_RGBA_APPS=apps, the window's glass at
        window and the views' line at view, as a user sets them (view may
        be out of range): the Views of its windows at the views' amount (the
        window's where view is out of range, or below it in GTK 3 and 4),
        the Glass of the whole, and what the program printed on standard
        error; the Glass of each square of its windows in self.glasses. The
        program is the toolkit's demo unless given."""
        program = program or VIEW_PROGRAMS[toolkit][0]
        label = f"views-{toolkit}-{apps}-{window}-{view}".replace(":", "-")
        home = self.folder / label
        home.mkdir()
        env = {"PATH": os.environ["PATH"], "HOME": str(home), "DISPLAY": self.running.display,
               "GTK_RGBA_APPS": apps, "NO_AT_BRIDGE": "1", "LANG": "C.UTF-8"}
        argv = [program]
        if toolkit == "gtk2":
            rc = home / "gtkrc"
            rc.write_text(f'include "{THEME}"\n'
                          f'style "my-glass" {{ engine "rgba-glass" {{ opacity = {window}\n'
                          f'view-opacity = {view} }} }}\n'
                          'class "GtkWidget" style "my-glass"\n')
            env.update(GTK2_RC_FILES=str(rc), GTK_PATH=PARTS.gtk_path, GTK2_MODULES=PARTS.gtk2_module)
        else:
            kit = toolkit[-1]
            css = home / f"config/gtk-{kit}.0/gtk.css"
            css.parent.mkdir(parents=True)
            css.write_text(f'@import url("file://{STYLESHEET if kit == "3" else GTK4_STYLESHEET}");\n'
                           f"@define-color rgba_glass alpha(@theme_bg_color, {window});\n"
                           f"@define-color rgba_glass_view alpha(@theme_base_color, {view});\n")
            env["XDG_CONFIG_HOME"] = str(home / "config")
            if kit == "3":
                env["GTK3_MODULES"] = PARTS.gtk3_module
            else:
                env.update(GDK_BACKEND="x11", GTK_PATH=str(PARTS.build / "gtk-4.0"))
                argv = ["dbus-run-session", "--", "stdbuf", "-oL", program]
        prefix = self.folder / label
        windows, measured, _, _ = runs.show(self.registry, self.running, argv, env, home, prefix,
                                            PARTS.tool("rgba_see_through"))
        self.assertTrue(windows, f"{program} shows a window")
        paths = [f"{prefix}.{n}.ppm" for n in (1, 2, 3)]
        squares = [square for w in windows for square in see_through.tiles(w.area)]
        amount = float(view) if 0 <= float(view) <= 1 else window
        if toolkit != "gtk2":
            amount = max(window, amount)
        self.glasses = see_through.measure(self.registry, PARTS.tool("rgba_see_through"), paths, squares)
        views = shares.views(self.glasses, 1 - amount)
        return views, measured, pathlib.Path(f"{prefix}.err").read_text(errors="replace")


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
                    self.assertIn(notice.text(program), out)
                    self.assertGreater(measured.share, share, "the window's glass")
                    self.assertAlmostEqual(measured.typical(), 1 - (amount or DEFAULT_OPACITY), delta=0.02)
                    self.assertNotIn("Theme parser", err, "GTK reads the stylesheet and the user's lines")

    def test_gtk4_left_out(self):
        for program, _ in GTK4_PROGRAMS:
            for apps in (f"allbut:{program}", None):
                with self.subTest(program=program, apps=apps):
                    measured, out, err = self.show_gtk4(program, apps, 0.6)
                    self.assertEqual(notice.names(out), [])
                    self.assertEqual(measured.see_through, 0)

    def test_views_at_their_amount(self):
        """The views at the amount a user sets for them, apart from the
        window's: 1 - that amount through each of their pixels, their text
        opaque. In GTK 2 the engine replaces what lies under a view, so its
        amount may be below the window's."""
        cases = (("gtk2", 0.5, 0.8), ("gtk2", 0.5, 0.3), ("gtk3", 0.5, 0.8), ("gtk4", 0.5, 0.8),
                 ("gtk4", 0.6, 0.95))
        for toolkit, window, view in cases:
            with self.subTest(toolkit=toolkit, window=window, view=view):
                program, share = VIEW_PROGRAMS[toolkit]
                views, measured, err = self.show_views(toolkit, program, window, view)
                self.assertGreater(views.share, share, "the views are glass at their amount")
                self.assertAlmostEqual(views.glass.typical(), 1 - view, delta=0.02)
                self.assertGreater(views.glass.pixels - views.glass.see_through, VIEW_TEXT,
                                   "the views' text stays opaque")
                self.assertNotIn("Theme parsing error", err)

    def test_views_one_layer(self):
        """Views that paint their background more than once, as GTK 4's
        tree view does for each cell besides the whole view, paint the
        layer once: gtk4-widget-factory's tree view and text view at the
        views' amount, none at what two layers would let through."""
        window, view = 0.2, 0.6
        layer = 1 - (1 - view) / (1 - window)
        program = "gtk4-widget-factory"
        views, measured, err = self.show_views("gtk4", program, window, view, program)
        twice = shares.views(self.glasses, (1 - window) * (1 - layer) ** 2)
        self.assertGreater(views.found, 100, "the views are glass at their amount")
        self.assertEqual(twice.found, 0, "no view paints its layer twice")

    def test_views_opaque_unless_set_or_left_out(self):
        """Views are opaque by default, and in programs left out whatever
        the user's lines say."""
        for toolkit, (program, share) in VIEW_PROGRAMS.items():
            for apps, view in ((program, 1), (f"allbut:{program}", 0.8)):
                with self.subTest(toolkit=toolkit, apps=apps, view=view):
                    views, measured, err = self.show_views(toolkit, apps, 0.5, view)
                    if apps == program:
                        self.assertLess(measured.share, 1 - share, "the views stay opaque")
                    else:
                        self.assertEqual(views.found, 0, "no view is glass")
                        if toolkit != "gtk4":
                            self.assertEqual(measured.see_through, 0)

    def test_views_bad_amounts(self):
        """A view amount out of range in GTK 2's rc file: GTK's warning with
        file and line, the views opaque. One below the window's in GTK 3
        and 4, where a view cannot be clearer than the glass under it: the
        window's amount, and one message naming both."""
        views, measured, err = self.show_views("gtk2", "gworldclock", 0.5, "2")
        self.assertRegex(err, r"/gtkrc:3: rgba-glass: 'view-opacity = 2' is outside 0 to 1; ignored")
        self.assertEqual(shares.views(self.glasses, 1 - 0.8).found, 0, "no view is glass")
        for toolkit in ("gtk3", "gtk4"):
            with self.subTest(toolkit=toolkit):
                program, share = VIEW_PROGRAMS[toolkit]
                views, measured, err = self.show_views(toolkit, program, 0.6, 0.3)
                self.assertGreater(views.share, share, "the views are glass at the window's amount")
                self.assertAlmostEqual(views.glass.typical(), 1 - 0.6, delta=0.02)
                self.assertEqual(err.count("rgba-colormap: the views' amount 0.3 (rgba_glass_view) is below "
                                           "the window's 0.6 (rgba_glass)"), 1, err)


class NotComposited(Glass):
    compositor = False

    def test_chosen_without_a_compositing_manager(self):
        windows, measured = self.show(PROGRAM, 0.5)
        self.assertEqual({w.depth for w in windows}, {32})
        self.assertEqual(measured.see_through, 0)
        windows, measured = self.show_gtk3(GTK3_PROGRAM, 0.6)
        self.assertEqual(measured.see_through, 0)
        measured, out, err = self.show_gtk4(GTK4_PROGRAMS[0][0], GTK4_PROGRAMS[0][0], 0.6)
        self.assertTrue(notice.names(out))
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

#!/usr/bin/python3
"""The desktops run's judgement of a program on a desktop, from what it
showed chosen and left out."""

import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "python"))

from rgba_colormap.desktops import Showing, outcome  # noqa: E402

CHOSEN = dict(notice=True, depths=[32], see_through=0.5, through=0.25, shows_through=True, backend="x11")
LEFT_OUT = dict(depths=[24], backend="x11")
# A Wayland client: windows without an X depth.
WAYLAND = dict(depths=[], backend="wayland")
WARNING = "Gdk-WARNING **: Attempt to draw a drawable with depth 24 to a drawable with depth 32"


class Outcome(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("works", {}, {}, []),
            ("works, GTK 3 decorates its own windows", {}, dict(depths=[32], decorated=True), []),
            ("left out with alpha, undecorated", {}, dict(depths=[32]), ["left out, depths 32"]),
            ("works, a Wayland client", WAYLAND, WAYLAND, []),
            ("a Wayland client, opaque", dict(WAYLAND, shows_through=False), WAYLAND,
             ["the desktop does not show through"]),
            ("a Wayland client, glass left out", WAYLAND, dict(WAYLAND, shows_through=True),
             ["the desktop shows through when left out"]),
            ("a Wayland client, no notice", dict(WAYLAND, notice=False), WAYLAND, ["no notice"]),
            ("on X chosen, on Wayland left out", {}, WAYLAND, ["on x11 chosen, on wayland left out"]),
            ("no glass", dict(shows_through=False), {}, ["the desktop does not show through"]),
            ("not switched", dict(notice=False, depths=[24], shows_through=False), {},
             ["no notice", "chosen, depths 24", "the desktop does not show through"]),
            ("switched when left out", {}, dict(notice=True, depths=[32]),
             ["a notice when left out", "left out, depths 32"]),
            ("no window when chosen", dict(depths=[], shows_through=False, backend=None), {},
             ["no window", "the desktop does not show through"]),
            ("a new warning", dict(troubles=[WARNING]), {}, ["new on stderr"]),
            ("a warning either way", dict(troubles=[WARNING]), dict(troubles=[WARNING]), []),
        ]
        for name, chosen, left_out, problems in cases:
            with self.subTest(name):
                found = outcome("prog", "gtk3", Showing(**{**CHOSEN, **chosen}),
                                Showing(**{**LEFT_OUT, **left_out}))
                self.assertEqual(found, ("breaks" if problems else "works", problems))

    def test_gtk4_left_out_is_judged_by_what_shows_through(self):
        """GTK 4 gives every X window alpha: left out, depth 32 is its own,
        and only the desktop showing through tells the module acted."""
        cases = [
            ("works, depth 32 left out", {}, []),
            ("glass left out", dict(shows_through=True, see_through=0.6),
             ["the desktop shows through when left out"]),
            ("a notice left out", dict(notice=True), ["a notice when left out"]),
        ]
        for name, left_out, problems in cases:
            with self.subTest(name):
                found = outcome("prog", "gtk4", Showing(**CHOSEN),
                                Showing(**{**LEFT_OUT, "depths": [32], **left_out}))
                self.assertEqual(found, ("breaks" if problems else "works", problems))

    def test_no_window_even_left_out_is_not_the_modules(self):
        none = Showing(**{**CHOSEN, "backend": None, "shows_through": False})
        for left_out in (Showing(), Showing(depths=[])):
            with self.subTest(left_out=left_out):
                self.assertEqual(outcome("prog", "gtk3", none, left_out),
                                 ("error", ["prog showed no window on this desktop, even when left out"]))


if __name__ == "__main__":
    unittest.main()

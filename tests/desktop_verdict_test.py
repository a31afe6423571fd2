#!/usr/bin/python3
"""The desktops run's judgement of a program on a desktop, from what it
showed chosen and left out."""

import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "python"))

from rgba_colormap.desktops import Showing, outcome  # noqa: E402

CHOSEN = dict(notice=True, depths=[32], see_through=0.5, through=0.25, shows_through=True)
LEFT_OUT = dict(depths=[24])
WARNING = "Gdk-WARNING **: Attempt to draw a drawable with depth 24 to a drawable with depth 32"


class Outcome(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("works", {}, {}, []),
            ("works, GTK 3 decorates its own windows", {}, dict(depths=[32], decorated=True), []),
            ("no glass", dict(shows_through=False), {}, ["the desktop does not show through"]),
            ("not switched", dict(notice=False, depths=[24], shows_through=False), {},
             ["no notice", "chosen, depths 24", "the desktop does not show through"]),
            ("switched when left out", {}, dict(notice=True, depths=[32]),
             ["a notice when left out", "left out, depths 32"]),
            ("no window when chosen", dict(depths=[], shows_through=False), {},
             ["no window", "chosen, depths none", "the desktop does not show through"]),
            ("a new warning", dict(troubles=[WARNING]), {}, ["new on stderr"]),
            ("a warning either way", dict(troubles=[WARNING]), dict(troubles=[WARNING]), []),
        ]
        for name, chosen, left_out, problems in cases:
            with self.subTest(name):
                found = outcome("prog", Showing(**{**CHOSEN, **chosen}), Showing(**{**LEFT_OUT, **left_out}))
                self.assertEqual(found, ("breaks" if problems else "works", problems))

    def test_no_window_even_left_out_is_not_the_modules(self):
        found = outcome("prog", Showing(**{**CHOSEN, "depths": [], "shows_through": False}), Showing())
        self.assertEqual(found, ("error", ["prog showed no window on this desktop, even when left out"]))


if __name__ == "__main__":
    unittest.main()

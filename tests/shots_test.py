#!/usr/bin/python3
"""The shots the glass is measured on, taken of a made-up screen: a
compositor that shows a painted window only some shots later (as Wayland
compositors show Xwayland's windows) is waited for, and one that never
shows it costs a bounded wait. Where a window that no X server tells of
shows, found from what it changes on the screen."""

import pathlib
import sys
import tempfile
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "python"))

from rgba_colormap import glass, xserver  # noqa: E402

WIDTH, HEIGHT = 64, 48
WINDOW = xserver.Window(1, 32, 8, 8, 32, 24, "Test", 1)
FILL, THROUGH = (38, 89, 217), 0.55


class Screen:
    """A desktop of one colour and a window that lets THROUGH of it through
    its FILL, shown from the shot number shown_from on (never when None)."""

    def __init__(self, shown_from):
        self.shown_from, self.shots, self.desktop = shown_from, 0, (0, 0, 0)

    def paint(self, colour):
        self.desktop = colour

    def shoot(self):
        self.shots += 1
        shown = self.shown_from is not None and self.shots >= self.shown_from
        inside = tuple(round(THROUGH * d + (1 - THROUGH) * f) for d, f in zip(self.desktop, FILL))
        bgrx = bytearray()
        for y in range(HEIGHT):
            for x in range(WIDTH):
                red, green, blue = inside if shown and 8 <= x < 40 and 8 <= y < 32 else self.desktop
                bgrx += bytes((blue, green, red, 0))
        return xserver.Image(WIDTH, HEIGHT, bytes(bgrx))


class Shots(unittest.TestCase):
    def shots(self, screen):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        paths = glass.shots_over_two_desktops(f"{folder.name}/shot", [WINDOW], screen.paint, screen.shoot)
        return [xserver.Image.read_ppm(path) for path in paths]

    def test_a_window_the_compositor_shows_late(self):
        for shown_from in (1, 4, 12):
            with self.subTest(shown_from=shown_from):
                first, second, third = self.shots(Screen(shown_from))
                self.assertFalse(glass.blank(first, [WINDOW], glass.MAGENTA))
                self.assertNotEqual(first.pixel(20, 20), second.pixel(20, 20))
                self.assertEqual(first.pixel(20, 20), third.pixel(20, 20))

    def test_a_window_that_never_shows(self):
        self.addCleanup(setattr, glass, "SHOW_TIMEOUT", glass.SHOW_TIMEOUT)
        glass.SHOW_TIMEOUT = 0.5
        started = time.monotonic()
        first, _, _ = self.shots(Screen(None))
        self.assertTrue(glass.blank(first, [WINDOW], glass.MAGENTA))
        self.assertLess(time.monotonic() - started, 0.5 + 2 * glass.STILL_TIMEOUT)

    def test_blank(self):
        screen = Screen(1)
        screen.paint(glass.MAGENTA)
        shot = screen.shoot()
        offscreen = WINDOW._replace(x=-100, y=-100)
        for windows, expected in (([WINDOW], False), ([offscreen], False), ([], False),
                                  ([WINDOW._replace(x=44, y=36, width=8, height=8)], True)):
            with self.subTest(windows=windows):
                self.assertEqual(glass.blank(shot, windows, glass.MAGENTA), expected)


def image(pixels, pad=0):
    """A WIDTH x HEIGHT magenta screen with pixels {(x, y): colour}; pad
    fills the unused fourth byte of each pixel."""
    bgrx = bytearray(bytes((255, 0, 255, pad)) * (WIDTH * HEIGHT))
    for (x, y), (red, green, blue) in pixels.items():
        bgrx[(y * WIDTH + x) * 4:(y * WIDTH + x) * 4 + 3] = bytes((blue, green, red))
    return xserver.Image(WIDTH, HEIGHT, bytes(bgrx))


class ChangedArea(unittest.TestCase):
    def test_cases(self):
        grey, white = (128, 128, 128), (255, 255, 255)
        window = {(x, y): grey for x in range(8, 40) for y in range(8, 32)}
        corners = {(0, 0): white, (0, 47): white, (63, 0): white, (63, 47): white}
        clock = {(30, 2): white}
        # A panel at the top names the program while it runs.
        title = {(x, 1): white for x in range(2, 12)}
        # name, before, with the program, after it has gone, the area
        cases = [
            ("nothing new", {}, {}, None, None),
            ("a window", {}, window, None, (8, 8, 32, 24)),
            ("a window without its corners", {}, {k: v for k, v in window.items()
                                                  if k not in {(8, 8), (39, 8), (8, 31), (39, 31)}},
             None, (8, 8, 32, 24)),
            ("a window on all of the screen", {}, {(x, y): grey for x in range(64) for y in range(48)},
             None, (0, 0, 64, 48)),
            ("the screen's corners", {}, corners, None, (0, 0, 64, 48)),
            ("a clock that ticked meanwhile", {}, {**window, **clock}, clock, (8, 8, 32, 24)),
            ("a clock ticking on the window's rows", {(20, 10): white}, {**window, (50, 10): white},
             {(50, 10): white}, (8, 8, 32, 24)),
            ("only the clock", {}, clock, clock, None),
            ("the clock, not known to have ticked", {}, {**window, **clock}, None, (8, 8, 32, 24)),
            ("the program's title on a panel", {}, {**window, **title}, None, (8, 8, 32, 24)),
            ("an earlier program's window, not yet gone before",
             {(x, y): white for x in range(20, 60) for y in range(4, 40)}, window, {}, (8, 8, 32, 24)),
        ]
        for name, before, shown, after, area in cases:
            with self.subTest(name):
                found = glass.changed_area(image(before), image(shown),
                                           None if after is None else image(after))
                self.assertEqual(found, area)

    def test_the_unused_byte_is_no_change(self):
        self.assertIsNone(glass.changed_area(image({}), image({}, pad=255), image({}, pad=7)))
        self.assertEqual(glass.changed_area(image({}), image({(5, 6): (0, 0, 0)}, pad=255)), (5, 6, 1, 1))


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/python3
"""The shots the glass is measured on, taken of a made-up screen: a
compositor that shows a painted window only some shots later (as Wayland
compositors show Xwayland's windows) is waited for, and one that never
shows it costs a bounded wait. Where a window that no X server tells of
shows, found from what it changes on the screen. Blur, read from the
contrast of a checkered desktop that a window's glass keeps."""

import tempfile
import time
import unittest

from rgba_colormap import glass, xserver

WIDTH, HEIGHT = 64, 48
WINDOW = xserver.Window(1, 32, 8, 8, 32, 24, "Test", 1)
FILL, THROUGH = (38, 89, 217), 0.55
FRAME = (50, 50, 50)


class Screen:
    """A desktop of one colour, or checkered as paint_desktop checkers it,
    and a window that lets through of it through its FILL, shown from the
    shot number shown_from on (never when None). A compositor that blurs
    averages the desktop behind the window over a square of 2 * blur + 1
    pixels; the window's own fill may vary (text, widgets), by pattern(x, y).
    The checkered desktop shows from the shot number checkers_from after
    it was painted on; the whole screen is black up to the shot number
    black_until. With frame, the window's edge shows a frame before the
    window itself does, as weston frames an Xwayland window before its
    content reaches it."""

    def __init__(self, shown_from, through=THROUGH, blur=0, pattern=None, checkers_from=1, black_until=0,
                 frame=False):
        self.shown_from, self.shots, self.desktop = shown_from, 0, (0, 0, 0)
        self.black_until, self.frame = black_until, frame
        self.through, self.blur, self.pattern = through, blur, pattern
        self.checkers, self.checkers_from, self.painted = None, checkers_from, 0

    def paint(self, colour, checkers=None):
        self.desktop, self.checkers, self.painted = colour, checkers, self.shots

    def behind(self, x, y):
        if self.checkers is None or self.shots - self.painted < self.checkers_from:
            return self.desktop
        other, size = self.checkers
        return other if (x // size + y // size) % 2 else self.desktop

    def shoot(self):
        self.shots += 1
        if self.shots < self.black_until:
            return xserver.Image(WIDTH, HEIGHT, bytes(WIDTH * HEIGHT * 4))
        shown = self.shown_from is not None and self.shots >= self.shown_from
        bgrx = bytearray()
        for y in range(HEIGHT):
            for x in range(WIDTH):
                if shown and 8 <= x < 40 and 8 <= y < 32:
                    near = [self.behind(u, v) for u in range(x - self.blur, x + self.blur + 1)
                            for v in range(y - self.blur, y + self.blur + 1)]
                    desktop = [sum(c[n] for c in near) / len(near) for n in range(3)]
                    fill = self.pattern(x, y) if self.pattern else FILL
                    red, green, blue = (round(self.through * d + (1 - self.through) * f)
                                        for d, f in zip(desktop, fill))
                elif self.frame and 8 <= x < 40 and 8 <= y < 32 and (x in (8, 9, 38, 39)
                                                                     or y in (8, 9, 30, 31)):
                    red, green, blue = FRAME
                else:
                    red, green, blue = self.behind(x, y)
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

    def test_a_frame_before_the_window_is_waited_out(self):
        first, second, _ = self.shots(Screen(4, frame=True))
        self.assertFalse(glass.shows(first, (20, 20), glass.MAGENTA))
        self.assertNotEqual(first.pixel(20, 20), second.pixel(20, 20))

    def test_a_black_moment_is_waited_out(self):
        """A compositor that shows a black screen for a moment, standing
        still on it, as KWin does as it first blurs."""
        first, second, _ = self.shots(Screen(1, black_until=8))
        self.assertEqual(first.pixel(60, 44), glass.MAGENTA)
        self.assertNotEqual(first.pixel(20, 20), second.pixel(20, 20))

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


class Blur(unittest.TestCase):
    def shots(self, screen):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        prefix = f"{folder.name}/shot"
        paths = glass.shots_over_two_desktops(prefix, [WINDOW], screen.paint, screen.shoot)[:2]
        paths += glass.shots_over_checkers(prefix, [WINDOW], screen.paint, screen.shoot)
        return [xserver.Image.read_ppm(path) for path in paths]

    def test_contrast_kept(self):
        """Unblurred glass keeps all of the checker's contrast, whatever it
        lets through and whatever it shows itself; a blur of a pixel or two
        takes most of it; an opaque window reads nothing."""
        def text(x, y):
            return (255, 255, 255) if (x * 7 + y * 3) % 11 < 3 else FILL

        cases = [
            ("clear glass", dict(), 1.0, "no blur"),
            ("glass letting a tenth through", dict(through=0.1), 1.0, "no blur"),
            ("glass with text on it", dict(pattern=text), 1.0, "no blur"),
            # A 3-pixel box keeps a third of a 4-pixel checker's contrast
            # next to its edges, all of it in between; a 5-pixel one less.
            ("a blur of 1 pixel", dict(blur=1), 0.33, "blur"),
            ("a blur of 2 pixels", dict(blur=2), 0.12, "blur"),
            ("a blur of 2 pixels, with text", dict(blur=2, pattern=text), 0.12, "blur"),
            ("an opaque window", dict(through=0.0), None, None),
            ("glass letting too little through to read", dict(through=0.03), None, None),
        ]
        for name, screen, kept, seen in cases:
            with self.subTest(name):
                found = glass.contrast_kept(*self.shots(Screen(1, **screen)), [WINDOW.area])
                if kept is None:
                    self.assertIsNone(found)
                else:
                    self.assertAlmostEqual(found, kept, delta=0.05)
                self.assertEqual(glass.blur_seen(found), seen)

    def test_the_checkers_are_waited_for(self):
        """A compositor slow to show the new desktop is not read as one
        whose glass keeps no contrast."""
        self.assertAlmostEqual(glass.contrast_kept(*self.shots(Screen(1, checkers_from=5)), [WINDOW.area]),
                               1.0, delta=0.05)

    def test_blur_seen(self):
        for kept, seen in ((1.02, "no blur"), (glass.NO_BLUR, "no blur"), (0.8, "unclear"),
                           (glass.BLURRED, "blur"), (0.0, "blur"), (None, None)):
            with self.subTest(kept=kept):
                self.assertEqual(glass.blur_seen(kept), seen)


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

"""Where, and how much, the desktop shows through windows.

Screenshots over a magenta, a green and again a magenta desktop: where a
window lets the share t of the desktop through, each of its pixels moves
with the desktop by t * 255 on every channel, and comes back. The helper
rgba_see_through reads the three shots and counts, for each window, the
pixels that move that way and how far each one moves.

Blur is read from two more shots, over a checkered desktop and the same
one with its colours swapped: where the compositor does not blur, a glass
pixel that lets t of the desktop through differs between them by t times
the checker's contrast, the window's own colour cancelling out; a blur
behind the window mixes neighbouring squares and takes contrast away."""

from __future__ import annotations

import json
import os
import time
from typing import Callable, Iterator, Optional, Sequence, Union

from .processes import HarnessError, Registry
from .shares import Glass
from .xserver import Image, Window, settled_shot

# A colour, red, green and blue; an area of the screen, x, y, width and height.
Colour = tuple[int, int, int]
Area = tuple[int, int, int, int]

MAGENTA, GREEN = (255, 0, 255), (0, 255, 0)
# How long a shot may take to stand still, and how long the compositor has
# to show a new desktop.
STILL_TIMEOUT = 2.0
NEW_DESKTOP_TIMEOUT = 10.0
# Where windows cover the whole desktop, the screen changes at once if it
# changes at all: an opaque window never does.
COVERED_TIMEOUT = 3.0
# How long a compositor has to show windows that are mapped and painted:
# a Wayland compositor shows an Xwayland window a moment later, in a fresh
# system's CI run once more than 3 s later. A window that lets all of the
# desktop through never shows, and waits this long.
SHOW_TIMEOUT = 10.0
# A pixel shows the desktop's colour when every channel is this close.
CLOSE = 8
# The side of the squares a window is cut into to find its views.
TILE = 16
# The checkers blur is read over: magenta and green squares of this many
# pixels, so that every pixel lies within two of an edge and even a blur of
# a pixel or two takes contrast away.
CHECKER = 4
# A glass pixel for blur's reading moves by at least this much, on every
# channel, from the magenta to the green desktop (rgba_see_through's least
# change): below it 8-bit rounding alone would swing the contrast kept.
LEAST_MOVE = 12
# Every second pixel each way is read: enough pixels, a quarter the work.
BLUR_STEP = 2
# The contrast kept: at least NO_BLUR where nothing blurs (unblurred glass
# keeps all of it, within the rounding of two 8-bit shots: a few percent at
# the least move), at most BLURRED where the compositor blurs (a blur of
# 1.5 pixels' deviation keeps less than half of a 4-pixel checker's); in
# between it is unclear.
NO_BLUR = 0.9
BLURRED = 0.6


def shots_over_two_desktops(prefix: Union[str, os.PathLike[str]], windows: list[Window],
                            paint: Callable[..., None], shoot: Callable[[], Image]) -> list[str]:
    """Paints the desktop magenta, green and magenta again with paint(COLOUR)
    and writes what shoot() then shows to prefix.1.ppm, .2.ppm and .3.ppm:
    the first once the screen stands still and shows the windows and, where
    they leave some of it, the desktop (a compositor busy with a new effect
    may show a black screen for a moment, and stand still on it), the
    others once a pixel that no window covers shows the new colour (or,
    where windows cover all of the desktop, once the screen has changed and
    stands still again). Returns the three paths."""
    paths = [f"{prefix}.{n}.ppm" for n in (1, 2, 3)]
    paint(MAGENTA)
    deadline = time.monotonic() + SHOW_TIMEOUT
    while True:
        shot = settled_shot(shoot, STILL_TIMEOUT)
        shown = not blank(shot, windows, MAGENTA) and (desktop_pixel(shot, windows, MAGENTA)
                                                       or not uncovered(shot, windows))
        if shown or time.monotonic() >= deadline:
            break
        time.sleep(0.1)
    shot.write_ppm(paths[0])
    probe = desktop_pixel(shot, windows, MAGENTA)
    for path, colour in ((paths[1], GREEN), (paths[2], MAGENTA)):
        before = shot
        paint(colour)
        deadline = time.monotonic() + (NEW_DESKTOP_TIMEOUT if probe else COVERED_TIMEOUT)
        while True:
            shot = shoot()
            if time.monotonic() >= deadline or (shows(shot, probe, colour) if probe else shot != before):
                break
            time.sleep(0.05)
        if probe is None:
            shot = settled_shot(shoot, STILL_TIMEOUT)
        shot.write_ppm(path)
    return paths


def blank(image: Image, windows: list[Window], colour: Colour) -> bool:
    """Whether the middle of the windows' areas on the screen (every eighth
    pixel each way, a quarter of each side left out) shows nothing but the
    desktop's colour: the compositor does not show them yet. Their edges
    do not count: a Wayland compositor may draw an Xwayland window's frame
    there before the window's own content reaches it. False when no window
    has an area on the screen."""
    looked = False
    for window in windows:
        x, y, width, height = window.area
        x, y = x + width // 4, y + height // 4
        width, height = width - width // 4 * 2, height - height // 4 * 2
        for row in range(max(y, 0), min(y + height, image.height), 8):
            for column in range(max(x, 0), min(x + width, image.width), 8):
                if not shows(image, (column, row), colour):
                    return False
                looked = True
    return looked


def shows(image: Image, probe: tuple[int, int], colour: Colour) -> bool:
    return all(abs(a - b) <= CLOSE for a, b in zip(image.pixel(*probe), colour))


def grid(image: Image, margin: int = 0) -> Iterator[tuple[int, int]]:
    """The pixels looked at for the desktop: every 16th each way."""
    for y in range(image.height - 1, -1, -16):
        for x in range(image.width - 1 - margin, -1, -16):
            yield x, y


def covered(windows: list[Window], x: int, y: int) -> bool:
    return any(w.x <= x < w.x + w.width and w.y <= y < w.y + w.height for w in windows)


def uncovered(image: Image, windows: list[Window]) -> bool:
    """Whether the windows leave some of the screen to the desktop."""
    return any(not covered(windows, x, y) for x, y in grid(image))


def desktop_pixel(image: Image, windows: list[Window], colour: Optional[Colour],
                  swapped: bool = False) -> Optional[tuple[int, int]]:
    """(x, y) of a screen pixel that no window covers and that shows the
    desktop's colour (not a panel or a frame), or None. With colour None,
    the checkered desktop's (swapped or not): a pixel and its neighbour
    across a square's edge show it, as no one-coloured screen could."""
    for x, y in grid(image, CHECKER if colour is None else 0):
        if covered(windows, x, y):
            continue
        if colour is None:
            if all(shows(image, (u, y), checker_colour(u, y, swapped)) for u in (x, x + CHECKER)):
                return x, y
        elif shows(image, (x, y), colour):
            return x, y
    return None


def changed_area(before: Image, shot: Image, after: Optional[Image] = None) -> Optional[Area]:
    """Where a window shows that no X server tells of (a Wayland client's),
    from shots of the same desktop without the program, before it started
    and after it has gone: (x, y, width, height), or None when nothing
    changed.

    A pixel is the program's where shot differs from both: one where it
    shows what after shows changed by itself (a clock ticked), and before
    may still show what an earlier program left. The window is the rows
    where at least half as many pixels changed as in the row where most
    did, between the first and the last change in them: what the program
    changes outside it, a panel's title of the active program, changes a
    few pixels a row."""
    width, height = before.width, before.height
    if any((image.width, image.height) != (width, height) for image in (shot, after) if image):
        raise HarnessError("the shots to compare differ in size")
    stride = width * 4
    # Pixels are blue, green, red and an unused byte, whatever it holds:
    # one bit a pixel, the lowest of the unused byte, tells whether any
    # colour differs.
    colours = int.from_bytes(b"\xff\xff\xff\x00" * width, "big")
    lowest = int.from_bytes(b"\x00\x00\x00\x01" * width, "big")

    def differ(one, other):
        bits = (int.from_bytes(one, "big") ^ int.from_bytes(other, "big")) & colours
        bits = bits >> 8 | bits >> 16 | bits >> 24
        bits |= bits >> 4
        bits |= bits >> 2
        return (bits | bits >> 1) & lowest

    rows = []  # (y, pixels changed, first, last)
    for y in range(height):
        row = slice(y * stride, (y + 1) * stride)
        now = shot.bgrx[row]
        if now == before.bgrx[row] or (after is not None and now == after.bgrx[row]):
            continue
        changed = differ(before.bgrx[row], now)
        if after is not None:
            changed &= differ(after.bgrx[row], now)
        if changed:
            rows.append((y, changed.bit_count(), width - 1 - (changed.bit_length() - 1) // 32,
                         width - 1 - ((changed & -changed).bit_length() - 1) // 32))
    if not rows:
        return None
    most = max(count for _, count, _, _ in rows)
    rows = [row for row in rows if 2 * row[1] >= most]
    left, right = min(row[2] for row in rows), max(row[3] for row in rows)
    return left, rows[0][0], right - left + 1, rows[-1][0] - rows[0][0] + 1


def measure(registry: Registry, tool: Union[str, os.PathLike[str]],
            paths: Sequence[Union[str, os.PathLike[str]]], areas: Sequence[Area],
            timeout: float = 30) -> list[Glass]:
    """A Glass for each area (x, y, width, height) of the shots at paths."""
    if not areas:
        return []
    argv = [str(tool), *map(str, paths)]
    for area in areas:
        argv += [str(int(n)) for n in area]
    out = registry.run(argv, timeout=timeout)
    return [Glass(**json.loads(line)) for line in out.splitlines()]


def tiles(area: Area, size: int = TILE) -> list[Area]:
    """An area (x, y, width, height) cut into squares of size (less at its
    right and bottom edges), row by row."""
    x, y, width, height = area
    return [(left, top, min(size, x + width - left), min(size, y + height - top))
            for top in range(y, y + height, size) for left in range(x, x + width, size)]


def checker_colour(x: int, y: int, swapped: bool = False) -> Colour:
    """The colour of the checkered desktop at x, y (paint_desktop's checkers:
    MAGENTA, with GREEN squares where x // CHECKER + y // CHECKER is odd)."""
    odd = (x // CHECKER + y // CHECKER) % 2 == 1
    return GREEN if odd != swapped else MAGENTA


def shots_over_checkers(prefix: Union[str, os.PathLike[str]], windows: list[Window],
                        paint: Callable[..., None], shoot: Callable[[], Image]) -> list[str]:
    """Paints the desktop checkered, then with the colours swapped, with
    paint(MAGENTA, (GREEN, CHECKER)) and paint(GREEN, (MAGENTA, CHECKER)),
    and writes what shoot() shows once a pixel no window covers shows the
    new desktop (and the screen stands still) to prefix.checkers.ppm and
    prefix.swapped.ppm. Returns the two paths."""
    paths = [f"{prefix}.checkers.ppm", f"{prefix}.swapped.ppm"]
    for path, (colour, other), swapped in ((paths[0], (MAGENTA, GREEN), False),
                                           (paths[1], (GREEN, MAGENTA), True)):
        paint(colour, (other, CHECKER))
        deadline = time.monotonic() + NEW_DESKTOP_TIMEOUT
        while True:
            shot = settled_shot(shoot, STILL_TIMEOUT)
            probe = desktop_pixel(shot, windows, None, swapped)
            if probe or time.monotonic() >= deadline:
                break
            time.sleep(0.05)
        shot.write_ppm(path)
    return paths


def contrast_kept(magenta: Image, green: Image, checkers: Image, swapped: Image, areas: Sequence[Area],
                  step: int = BLUR_STEP) -> Optional[float]:
    """How much of the checker's contrast the glass in areas keeps, from
    shots over a magenta, a green, a checkered and the swapped checkered
    desktop: over the glass pixels (those that move by LEAST_MOVE or more on
    every channel as the desktop goes from magenta to green), the median of
    the difference between the checkered shots against what the pixel's
    share of the desktop gives unblurred. 1 where nothing blurs, near 0
    under a blur wider than the squares; None where no glass shows (an
    opaque window, where no blur can read)."""
    kept = []
    for x0, y0, width, height in areas:
        for y in range(max(y0, 0), min(y0 + height, magenta.height), step):
            for x in range(max(x0, 0), min(x0 + width, magenta.width), step):
                m, g = magenta.pixel(x, y), green.pixel(x, y)
                moves = (m[0] - g[0], g[1] - m[1], m[2] - g[2])
                if min(moves) < LEAST_MOVE:
                    continue
                a, b = checkers.pixel(x, y), swapped.pixel(x, y)
                kept.append(sum(abs(p - q) for p, q in zip(a, b)) / sum(moves))
    if not kept:
        return None
    kept.sort()
    return kept[len(kept) // 2]


def blur_seen(kept: Optional[float]) -> Optional[str]:
    """The reading of contrast_kept: "blur", "no blur", "unclear", or None
    where no glass showed."""
    if kept is None:
        return None
    if kept >= NO_BLUR:
        return "no blur"
    if kept <= BLURRED:
        return "blur"
    return "unclear"

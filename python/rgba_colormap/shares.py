"""How much of the desktop windows let through, as counts of pixels: the
numbers the glass's shots come to, and the arithmetic on them. No screen
and no process here: the judgements that read these run without X."""

import dataclasses
from typing import Iterable, Optional


@dataclasses.dataclass
class Glass:
    """What the desktop shows through, in some windows: their pixels, the
    see-through ones, and how many of those let through each share of the
    desktop, in 255ths (through[k]: pixels that let through k/255)."""
    pixels: int = 0
    see_through: int = 0
    through: list[int] = dataclasses.field(default_factory=lambda: [0] * 256)

    def __add__(self, other: "Glass") -> "Glass":
        return Glass(self.pixels + other.pixels, self.see_through + other.see_through,
                     [a + b for a, b in zip(self.through, other.through)])

    @property
    def share(self) -> float:
        """The share of the pixels that let the desktop through."""
        return self.see_through / self.pixels if self.pixels else 0.0

    def typical(self) -> Optional[float]:
        """The share of the desktop that the see-through pixels let through,
        the median over them; None when there are none."""
        if not self.see_through:
            return None
        middle, count = self.see_through / 2, 0
        for level, pixels in enumerate(self.through):
            count += pixels
            if count >= middle:
                return level / 255
        return 1.0

    def beyond(self, level: float) -> int:
        """How many pixels let through more than the share level."""
        return sum(self.through[int(level * 255) + 1:])

    def near(self, level: float, within: float) -> int:
        """How many pixels let through level, give or take within."""
        low, high = max(0, round((level - within) * 255)), min(255, round((level + within) * 255))
        return sum(self.through[low:high + 1])


def total(glasses: Iterable[Glass]) -> Glass:
    """Some windows' Glass together."""
    return sum(glasses, Glass())


@dataclasses.dataclass
class Views:
    """The squares of some windows that are glass at one share of the
    desktop: their Glass together, and how many squares there were and
    are such."""
    glass: Glass
    squares: int
    found: int

    @property
    def share(self) -> float:
        return self.found / self.squares if self.squares else 0.0


def views(glasses: list[Glass], through: float, within: float = 0.02) -> Views:
    """Of the Glass of each square of some windows (from glass.tiles), those
    where at least half of the pixels let through the share through, give
    or take within: the views, where the window's glass lets through
    another share. Their pixels that let nothing through are what is
    drawn on them opaque, text and icons."""
    found = [g for g in glasses if 2 * g.near(through, within) >= g.pixels > 0]
    return Views(total(found), len(glasses), len(found))

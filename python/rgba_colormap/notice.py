"""The line each toolkit's module prints on a program's standard output
when it chooses the program: "progname=NAME; RGBA=on", on a line of its
own. The one place that writes and reads it."""

import re

# A notice line, whole; the name runs to the last "; RGBA=on".
LINE = re.compile(r"^progname=(.*); RGBA=on$")
# What a program's output holds once a notice has come, for readers that
# wait on the output as it grows.
MARK = b"; RGBA=on"


def line(name: str) -> str:
    """The notice for a program named name, without its line breaks."""
    return f"progname={name}; RGBA=on"


def text(name: str) -> str:
    """All that the module prints for a program named name: the notice
    between line breaks, so that it stands on a line of its own whatever
    the program printed before it."""
    return f"\n{line(name)}\n"


def names(output: str) -> list[str]:
    """The names in the notices of a program's output, in order."""
    return [found.group(1) for found in map(LINE.match, output.splitlines()) if found]

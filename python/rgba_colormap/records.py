"""The survey's records: the verdicts, listed once, and one record a
program, written and read as a JSON object a line."""

from __future__ import annotations

import dataclasses
import json
from typing import Iterable, Optional

# Each verdict, in the order tables list them, with what it means.
VERDICTS = {
    "works": "chosen, it prints the notice, its windows have depth 32 (GTK 4's: the stylesheet's "
             "glass lets the desktop through), it runs on, prints no new X error, critical or "
             "GTK/Gdk warning, and nowhere lets the desktop through where it is opaque without "
             "the module (GTK 4's: wholly)",
    "no-effect": "the notice is printed, but the program picks its windows' visual itself and "
                 "they keep depth 24 (GTK 4's: nothing lets the desktop through); nothing else "
                 "differs",
    "flaky": "it breaks in some runs with the module and in none without it",
    "breaks": "chosen, it dies, prints a new X error, critical or warning, or lets the desktop "
              "through where it is opaque without the module, in every run; or the module acts "
              "in it when left out",
    "fails-alone": "it does not start, or dies, even without the module",
    "not-gtk": "no module can enter it: Qt, no GTK at all, or a GTK the survey has no module for",
    "error": "the survey could not carry out its runs (an X server or compositor that would "
             "not start, a helper that failed or hung): no verdict about the program",
}
# The verdicts to leave out with allbut.
BREAKING = ("breaks", "flaky")
# The survey's exit status when a program got "error".
ERROR_STATUS = 3


@dataclasses.dataclass
class Record:
    """The survey's finding about one program."""
    program: str
    verdict: str
    detail: str = ""
    command: list = dataclasses.field(default_factory=list)
    name: Optional[str] = None
    toolkit: Optional[str] = None
    depths: list = dataclasses.field(default_factory=list)
    see_through: float = 0.0
    new_stderr: list = dataclasses.field(default_factory=list)
    runs: int = 0
    seconds: float = 0.0

    def json(self) -> str:
        return json.dumps(dataclasses.asdict(self), ensure_ascii=False)


def read_records(lines: Iterable[str]) -> list[Record]:
    """Records from JSON lines; blank lines are skipped."""
    fields = {field.name for field in dataclasses.fields(Record)}
    records = []
    for line in lines:
        if line.strip():
            values = json.loads(line)
            records.append(Record(**{k: v for k, v in values.items() if k in fields}))
    return records

"""This release's survey tables: what the survey found for each program
it ran, by toolkit. The one place that knows where they are."""

import os
import pathlib

from .. import records
from .files import CommandError

# In a checkout, docs/; installed, <prefix>/share/rgba-colormap/tables.
CHECKOUT = pathlib.Path(__file__).resolve().parents[3] / "docs"
# Each release's table file for each toolkit.
TABLES = {
    "bookworm": {"gtk2": "survey-bookworm.jsonl"},
    "trixie": {"gtk2": "survey-trixie.jsonl", "gtk3": "survey-trixie-gtk3.jsonl",
               "gtk4": "survey-trixie-gtk4.jsonl"},
}


# A table's record of a program, with its toolkit.
Row = tuple[str, records.Record]


def folder() -> pathlib.Path:
    """RGBA_TABLES, else the installed tables, else the checkout's."""
    given = os.environ.get("RGBA_TABLES")
    if given:
        return pathlib.Path(given)
    here = pathlib.Path(__file__).resolve()
    # Installed as <prefix>/share/rgba-colormap/python/rgba_colormap/command.
    installed = here.parents[3] / "tables"
    if (installed / TABLES["trixie"]["gtk2"]).is_file():
        return installed
    return CHECKOUT


def release(os_release: str = "/etc/os-release") -> str | None:
    """The codename of this Debian, or None."""
    try:
        lines = pathlib.Path(os_release).read_text().splitlines()
    except OSError:
        return None
    values = dict(line.split("=", 1) for line in lines if "=" in line)
    return values.get("VERSION_CODENAME", "").strip('"') or None


def files_for(codename: str | None) -> dict[str, pathlib.Path]:
    """The table files of a release, {toolkit: path}; a release without
    tables of its own takes the newest."""
    names = TABLES.get(codename, TABLES["trixie"])
    return {toolkit: folder() / name for toolkit, name in names.items()}


def load(codename: str | None) -> dict[str, list[Row]]:
    """{name: [(toolkit, record)]}: each record under the name the program
    reports and its command's."""
    found = {}
    for toolkit, path in files_for(codename).items():
        try:
            with open(path, encoding="utf-8") as lines:
                table = records.read_records(lines)
        except OSError as error:
            raise CommandError(f"cannot read the table {path}: {error.strerror}") from None
        for record in table:
            for name in {record.name, record.program} - {None}:
                found.setdefault(name, []).append((toolkit, record))
    return found


def troubles(found: dict[str, list[Row]], name: str) -> list[Row]:
    """The records that say name breaks or is flaky."""
    return [(toolkit, record) for toolkit, record in found.get(name, ())
            if record.verdict in records.BREAKING]
